#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

void TestEnvironment::setUpApplication()
{
    QCoreApplication::setOrganizationName(u"Orlund"_s);
    QCoreApplication::setApplicationName(u"Tessaro"_s);
}

QString TestEnvironment::dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Tessaro"_s;
}

bool TestEnvironment::isIsolated()
{
    return !qEnvironmentVariableIsEmpty("TESSARO_TEST_TMP");
}
