#include "screens/BenchMarkers.h"
#include "screens/TessaroApp.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QNetworkProxyFactory>
#include <QThread>
#include <fontconfig/fontconfig.h>
#include <memory>
#include <thread>

int main(int argc, char* argv[])
{
    // fontconfig reads its configuration and font caches on first use, which would otherwise be
    // when the first label is measured; here it happens beside the building of the application
    // object. fontconfig initialises itself safely from any thread, and Qt then finds it ready.
    std::thread([] { FcInit(); }).detach();
    TessaroApp::prepareProcess();
    QApplication application(argc, argv);
    // Qt's font database is filled, and the fallback fonts of the interface font are found, on a
    // thread of their own while the window is being built. Both are kept for all threads
    // (QFontDatabase is thread-safe), so the first label finds them ready.
    const std::unique_ptr<QThread> fonts(QThread::create([] {
        QFontDatabase::families();
        QFontMetricsF(QGuiApplication::font()).horizontalAdvance(QStringLiteral("Tessaro"));
    }));
    fonts->start();
    TessaroApp::setUpApplication();
    TessaroApp::quitOnTerminationSignals();

    // Graph requests of accounts without a proxy of their own follow the desktop's settings.
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    TessaroApp app;
    app.addStandardLaunchActions();
    BenchMarkers::install(app);
    app.show();
    const int exitCode = application.exec();
    fonts->wait();
    return exitCode;
}
