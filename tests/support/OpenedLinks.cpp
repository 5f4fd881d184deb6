#include "OpenedLinks.h"

#include <QDesktopServices>

using namespace Qt::StringLiterals;

OpenedLinks::OpenedLinks()
{
    for (const QString& scheme : { u"http"_s, u"https"_s })
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

OpenedLinks::~OpenedLinks()
{
    for (const QString& scheme : { u"http"_s, u"https"_s })
        QDesktopServices::unsetUrlHandler(scheme);
}
