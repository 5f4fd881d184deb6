#include "screens/BenchMarkers.h"
#include "screens/TessaroApp.h"
#include "storage/DataStore.h"

#include <QApplication>
#include <QNetworkProxyFactory>

int main(int argc, char* argv[])
{
    TessaroApp::prepareProcess();
    // The data files and the keyring are read while the application object is being built.
    DataStore::shared().prefetch();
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
