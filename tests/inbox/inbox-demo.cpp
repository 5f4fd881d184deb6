// Shows the inbox pane against the fake Business Suite host, for screenshots:
//   inbox-demo [light|dark] [loading] [dead-proxy] [files]
// "loading" points the pane at a page that never finishes, so the loading overlay stays up;
// "dead-proxy" gives the pane's account a proxy where nothing listens; "files" downloads two
// attachments and opens the find bar on a word of the page.
// Run it with a throwaway HOME: it writes the settings it needs.
#include "inbox/InboxProfile.h"
#include "inbox/WebInboxPane.h"
#include "support/FakeBusinessSuite.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeManager.h"

#include <QApplication>
#include <QLineEdit>
#include <QNetworkProxy>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestEnvironment::setUpApplication();
    const QStringList args = app.arguments();
    const bool dark = args.contains(u"dark"_s);
    const bool loading = args.contains(u"loading"_s);
    const bool deadProxy = args.contains(u"dead-proxy"_s);
    const bool files = args.contains(u"files"_s);

    FakeBusinessSuite suite;
    if (!suite.start())
        return 1;
    suite.useAsBusinessSuite();
    ThemeManager::shared().setAppearanceMode(dark ? u"dark"_s : u"light"_s);

    int status = 0;
    {
        const InboxSession session = deadProxy
            ? InboxSession(u"demo-account"_s,
                QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, 9, u"demo"_s, u"demo"_s))
            : InboxSession();
        WebInboxPane pane(u"1234567890"_s, session);
        pane.setWindowTitle(u"Tessaro – hộp thư"_s);
        pane.setGeometry(0, 0, 1200, 760);
        pane.show();
        if (loading)
            QTimer::singleShot(1500, &pane, [&] { pane.inboxWebView().load(suite.url(u"/never"_s)); });
        if (files) {
            QTimer::singleShot(1500, &pane, [&] {
                for (int copy = 0; copy < 2; ++copy)
                    pane.webView()->page()->download(suite.url(u"/attachment"_s));
                pane.find();
                if (auto* field = pane.findChild<QLineEdit*>())
                    field->setText(u"size"_s);
            });
        }
        status = app.exec();
    }
    InboxProfile::release();
    return status;
}
