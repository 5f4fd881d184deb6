#include "screens/PlainText.h"

#include <QTextDocument>
#include <QWidget>

using namespace Qt::StringLiterals;

QString PlainText::forAutoText(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    // Always taken as markup (it opens with a paragraph), and pre-wrap keeps the line breaks
    // and runs of spaces that plain text would show.
    return u"<p style=\"white-space:pre-wrap\">"_s + text.toHtmlEscaped() + u"</p>"_s;
}

void PlainText::setToolTip(QWidget* widget, const QString& text)
{
    widget->setToolTip(forAutoText(text));
}
