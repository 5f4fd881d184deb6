// bare_webview <url>: a bare QWebEngineView of Tessaro's window size loading one address (the
// benchmark gives it the fake Business Suite inbox on 127.0.0.1), the baseline for "process
// start to inbox loaded" and for memory. Says, in the logging category "bare" (BenchClock.h),
//   "view made" once its web view exists,
//   "window shown" after its first frame and
//   "page loaded ok=<0|1>" when the page has loaded.

#include "BenchClock.h"

#include <QApplication>
#include <QUrl>
#include <QWebEngineView>
#include <cstdio>

int main(int argc, char* argv[])
{
    // As Tessaro does: the web engine shares GL contexts with the widgets.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    if (application.arguments().size() != 2) {
        std::fprintf(stderr, "usage: bare_webview <url>\n");
        return 2;
    }

    QWebEngineView view;
    BenchClock::mark("view made");
    QObject::connect(&view, &QWebEngineView::loadFinished, &view,
        [](bool ok) { BenchClock::mark("page loaded", ok ? "ok=1" : "ok=0"); });
    view.resize(900, 582);
    view.load(QUrl(application.arguments().at(1)));
    view.show();
    new BenchClock::FirstFrameWatcher(view.windowHandle(), [] { BenchClock::mark("window shown"); });
    return application.exec();
}
