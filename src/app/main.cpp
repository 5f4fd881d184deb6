#include "app/SingleInstance.h"
#include "app/TessaroApp.h"
#include "storage/DataStore.h"

#include <QApplication>
#include <QMainWindow>
#include <QNetworkProxyFactory>

int main(int argc, char* argv[])
{
    TessaroApp::prepareProcess();
    QApplication application(argc, argv);
    TessaroApp::setUpApplication();
    TessaroApp::quitOnTerminationSignals();

    // One process at a time works on the data folder; a later start hands over to it and ends
    // without opening a window or writing a file.
    SingleInstance instance(DataStore::shared().storageDirectory());
    if (!instance.claim()) {
        instance.handOver();
        application.exec();
        return instance.handOverStatus();
    }

    // Graph requests of accounts without a proxy of their own follow the desktop's settings.
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    TessaroApp app;
    instance.serve(app.window());
    app.addStandardLaunchActions();
    app.show();
    return application.exec();
}
