#include "InboxPane.h"

#include "diagnostics/AppLogger.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <dlfcn.h>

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

// The web engine draws into OpenGL contexts that share resources with one global context. When
// its library is loaded at start it makes that context while the application object is built,
// which is the dearest part of a web-engine program's start (the GL driver loads). Loaded later,
// it expects the context to exist already: it is made here, just as the engine would make it.
void ensureShareContext()
{
    if (qt_gl_global_share_context())
        return;
    ownShareContext = new QOpenGLContext;
    ownShareContext->setFormat(QSurfaceFormat::defaultFormat());
    ownShareContext->create();
    qAddPostRoutine(deleteShareContext);
    qt_gl_set_global_share_context(ownShareContext);
    // The widgets that draw with OpenGL (the web view among them) look at the attribute.
    handlerBeforeAttribute = qInstallMessageHandler(dropLateAttributeWarning);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qInstallMessageHandler(handlerBeforeAttribute);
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

InboxPane::Factory loadFactory()
{
    ensureShareContext();
    const QByteArray path = inboxLibraryPath();
    // Kept loaded for the rest of the run: the engine cannot be unloaded once started.
    void* library = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        AppLogger::shared().log(u"Không tải được thư viện hộp thư: "_s + QString::fromLocal8Bit(dlerror()), "ERROR");
        return nullptr;
    }
    using EntryPoint = InboxPane::Factory (*)();
    auto entry = reinterpret_cast<EntryPoint>(dlsym(library, factorySymbol));
    if (!entry) {
        AppLogger::shared().log(u"Thư viện hộp thư thiếu điểm vào: "_s + QString::fromLocal8Bit(path), "ERROR");
        return nullptr;
    }
    return entry();
}

}

InboxPane* InboxPane::create(const QString& pageId, QWidget* parent)
{
    static const Factory factory = loadFactory();
    return factory ? factory(pageId, parent) : nullptr;
}
