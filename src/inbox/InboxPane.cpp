#include "InboxPane.h"

#include "diagnostics/AppLogger.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <dlfcn.h>

#include <future>

using namespace Qt::StringLiterals;

QT_BEGIN_NAMESPACE
// Qt GUI exports these for the web engine, which calls them itself when it is linked at start.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE

namespace {

constexpr auto inboxLibraryName = "libtessaro_inbox.so";
constexpr auto factorySymbol = "tessaroInboxPaneFactory";

QOpenGLContext* ownShareContext = nullptr;
QtMessageHandler handlerBeforeAttribute = nullptr;

// Qt warns that Qt::AA_ShareOpenGLContexts belongs before the application object, where it
// would make the context at start. Here the context is made by hand instead, before anything
// that reads the attribute exists, as the web engine itself does.
void dropLateAttributeWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.contains(u"AA_ShareOpenGLContexts"))
        return;
    handlerBeforeAttribute(type, context, message);
}

void deleteShareContext()
{
    delete ownShareContext;
    ownShareContext = nullptr;
}

// The web engine library checks, as it is loaded, that the application shares OpenGL contexts
// (Qt::AA_ShareOpenGLContexts, which Qt expects before the application object; its warning for
// this one late call is dropped). Set before the library loads, it lets the library load on
// another thread and the context be made later, on this one.
void announceSharedContexts()
{
    if (QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts))
        return;
    handlerBeforeAttribute = qInstallMessageHandler(dropLateAttributeWarning);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qInstallMessageHandler(handlerBeforeAttribute);
}

// The web engine draws into OpenGL contexts that share resources with one global context. When
// its library is loaded at start it makes that context while the application object is built,
// which is the dearest part of a web-engine program's start (the GL driver loads). Loaded later,
// it expects the context to exist before its first view: it is made here, as the engine would.
void ensureShareContext()
{
    if (qt_gl_global_share_context())
        return;
    ownShareContext = new QOpenGLContext;
    ownShareContext->setFormat(QSurfaceFormat::defaultFormat());
    ownShareContext->create();
    qAddPostRoutine(deleteShareContext);
    qt_gl_set_global_share_context(ownShareContext);
}

// The inbox library is installed beside this one (and built beside it), wherever that is.
QByteArray inboxLibraryPath()
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<void*>(&InboxPane::create), &info) == 0 || !info.dli_fname)
        return QByteArray(inboxLibraryName);
    const QString folder = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return QFile::encodeName(folder + u'/' + QLatin1StringView(inboxLibraryName));
}

struct LoadedLibrary
{
    void* handle = nullptr;
    QString error;
};

std::shared_future<LoadedLibrary>& libraryLoad()
{
    static std::shared_future<LoadedLibrary> load;
    return load;
}

// Loading the engine's libraries is mapping and relocating them (and their static set-up),
// which needs nothing of the GUI thread.
void startLibraryLoad()
{
    if (libraryLoad().valid() || !QCoreApplication::instance())
        return;
    announceSharedContexts();
    libraryLoad() = std::async(std::launch::async, [path = inboxLibraryPath()] {
        LoadedLibrary library;
        // Kept loaded for the rest of the run: the engine cannot be unloaded once started.
        library.handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!library.handle)
            library.error = QString::fromLocal8Bit(dlerror());
        return library;
    }).share();
    // The library's own set-up must not run on while the application object goes away.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
        [] { libraryLoad().wait(); });
}

InboxPane::Factory loadFactory()
{
    startLibraryLoad();
    if (!libraryLoad().valid())
        return nullptr;
    ensureShareContext();
    const LoadedLibrary& library = libraryLoad().get();
    if (!library.handle) {
        AppLogger::shared().log(u"Không tải được thư viện hộp thư: "_s + library.error, "ERROR");
        return nullptr;
    }
    using EntryPoint = InboxPane::Factory (*)();
    auto entry = reinterpret_cast<EntryPoint>(dlsym(library.handle, factorySymbol));
    if (!entry) {
        AppLogger::shared().log(
            u"Thư viện hộp thư thiếu điểm vào: "_s + QString::fromLocal8Bit(inboxLibraryPath()), "ERROR");
        return nullptr;
    }
    return entry();
}

}

void InboxPane::preload()
{
    startLibraryLoad();
}

InboxPane* InboxPane::create(const QString& pageId, QWidget* parent)
{
    static const Factory factory = loadFactory();
    return factory ? factory(pageId, parent) : nullptr;
}
