// Shows the inbox pane against the fake Business Suite host, for screenshots:
//   inbox-demo [light|dark] [loading]
// "loading" points the pane at a page that never finishes, so the loading overlay stays up.
// Run it with a throwaway HOME: it writes the settings it needs.
#include "inbox/InboxProfile.h"
#include "inbox/WebInboxPane.h"
#include "support/FakeBusinessSuite.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeManager.h"

#include <QApplication>
#include <QTimer>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestEnvironment::setUpApplication();
    const QStringList args = app.arguments();
    const bool dark = args.contains(u"dark"_s);
    const bool loading = args.contains(u"loading"_s);

    FakeBusinessSuite suite;
    if (!suite.start())
        return 1;
    suite.useAsBusinessSuite();
    ThemeManager::shared().setAppearanceMode(dark ? u"dark"_s : u"light"_s);

    int status = 0;
    {
        WebInboxPane pane(u"1234567890"_s, QString());
        pane.setWindowTitle(u"Tessaro – hộp thư"_s);
        pane.setGeometry(0, 0, 1200, 760);
        pane.show();
        if (loading)
            QTimer::singleShot(1500, &pane, [&] { pane.inboxWebView().load(suite.url(u"/never"_s)); });
        status = app.exec();
    }
    InboxProfile::release();
    return status;
}
