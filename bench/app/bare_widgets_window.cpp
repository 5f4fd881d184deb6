// bare_widgets_window: the plainest Qt Widgets window of Tessaro's size (a main window with one
// menu and an empty 900 x 560 content), the baseline for "process start to window shown".
// Says "window shown" in the logging category "bare" (BenchClock.h) after its first frame.
// Built a second time as bare_gl_window, with the shared OpenGL context that Qt makes with the
// application object when Qt::AA_ShareOpenGLContexts is set before it (as Tessaro does for the
// web engine it loads later), and a third time as bare_engine_window, with what any web-engine
// application pays before its first window: that context, and the web engine libraries linked
// and loaded. Neither shows a web view.

#include "BenchClock.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QWidget>

#ifdef BARE_WITH_WEB_ENGINE
#include <QWebEngineProfile>
#endif

int main(int argc, char* argv[])
{
#if defined(BARE_WITH_SHARED_GL) || defined(BARE_WITH_WEB_ENGINE)
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
    QApplication application(argc, argv);
#ifdef BARE_WITH_WEB_ENGINE
    // Keeps the library a real dependency without starting the engine.
    volatile auto keepLinked = &QWebEngineProfile::defaultProfile;
    (void)keepLinked;
#endif

    QMainWindow window;
    window.menuBar()->addMenu(QStringLiteral("Menu"));
    auto* content = new QWidget(&window);
    content->setMinimumSize(900, 560);
    window.setCentralWidget(content);
    window.show();
    new BenchClock::FirstFrameWatcher(window.windowHandle(), [] { BenchClock::mark("window shown"); });
    return application.exec();
}
