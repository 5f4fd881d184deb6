#include "TestEnvironment.h"

#include "diagnostics/AppLogger.h"

#include <QCoreApplication>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

void TestEnvironment::setUpApplication()
{
    QCoreApplication::setOrganizationName(u"Orlund"_s);
    QCoreApplication::setApplicationName(u"Tessaro"_s);
    // As main() does; again here because Qt Test installs its own message handler over it.
    AppLogger::shared().install();
}

QString TestEnvironment::dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Tessaro"_s;
}

bool TestEnvironment::isIsolated()
{
    return !qEnvironmentVariableIsEmpty("TESSARO_TEST_TMP");
}
