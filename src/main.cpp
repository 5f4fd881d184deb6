#include "screens/BenchMarkers.h"
#include "screens/TessaroApp.h"
#include "storage/DataStore.h"

#include <QApplication>
#include <QNetworkProxyFactory>

#include <fontconfig/fontconfig.h>

#include <thread>

int main(int argc, char* argv[])
{
    // fontconfig reads its configuration and font caches on first use, which would otherwise be
    // when the first label is measured; here it happens beside the building of the application
    // object. fontconfig initialises itself safely from any thread, and Qt then finds it ready.
    std::thread([] { FcInit(); }).detach();
    TessaroApp::prepareProcess();
    // The data files and the keyring are read while the application object is being built.
    DataStore::shared().prefetch();
    QApplication application(argc, argv);
    TessaroApp::setUpApplication();
    TessaroApp::quitOnTerminationSignals();

    // Graph requests of accounts without a proxy of their own follow the desktop's settings.
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    TessaroApp app;
    app.addStandardLaunchActions();
    BenchMarkers::install(app);
    app.show();
    return application.exec();
}
