#include "screens/BenchMarkers.h"
#include "screens/TessaroApp.h"

#include <QApplication>
#include <QNetworkProxyFactory>
#include <unistd.h>

int main(int argc, char* argv[])
{
    // Chromium refuses to start as root unless its sandbox is off; a setting of the user's own
    // is left as it is.
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The web engine shares GL contexts with the widgets; this must precede the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    QApplication application(argc, argv);
    TessaroApp::setUpApplication();

    // Graph requests of accounts without a proxy of their own follow the desktop's settings.
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    TessaroApp app;
    app.addStandardLaunchActions();
    BenchMarkers::install(app);
    app.show();
    return application.exec();
}
