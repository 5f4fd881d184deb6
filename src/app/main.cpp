#include "app/TessaroApp.h"

#include <QApplication>
#include <QNetworkProxyFactory>

int main(int argc, char* argv[])
{
    TessaroApp::prepareProcess();
    QApplication application(argc, argv);
    TessaroApp::setUpApplication();
    TessaroApp::quitOnTerminationSignals();

    // Graph requests of accounts without a proxy of their own follow the desktop's settings.
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    TessaroApp app;
    app.addStandardLaunchActions();
    app.show();
    return application.exec();
}
