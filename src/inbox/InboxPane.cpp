#include "InboxPane.h"

#include "diagnostics/LogCategories.h"
#include "diagnostics/StartupLog.h"

#include <QCoreApplication>
#include <QPluginLoader>
#include <future>

using namespace Qt::StringLiterals;

namespace {

constexpr auto inboxLibraryName = "libtessaro_inbox.so";

// The error of the load, empty when the library loaded.
std::shared_future<QString>& libraryLoad()
{
    static std::shared_future<QString> load;
    return load;
}

// Loading the engine's libraries is mapping and relocating them (and their static set-up),
// which needs nothing of the GUI thread.
void startLibraryLoad()
{
    if (libraryLoad().valid() || !QCoreApplication::instance())
        return;
    // The application's libraries are installed in one folder, found from the executable's as
    // its run path finds them; Qt looks for plugins there as in its own folders.
    QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath() + u'/'
        + QLatin1StringView(TESSARO_LIBRARY_DIR_FROM_EXECUTABLE));
    libraryLoad() = std::async(std::launch::async, [] {
        QPluginLoader loader(QString::fromLatin1(inboxLibraryName));
        // Kept loaded for the rest of the run: the engine cannot be unloaded once started.
        loader.setLoadHints(QLibrary::ResolveAllSymbolsHint | QLibrary::PreventUnloadHint);
        if (!loader.load())
            return loader.errorString();
        qCDebug(lcStartup) << "inbox library loaded";
        return QString();
    }).share();
    // The library's own set-up must not run on while the application object goes away.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
        QCoreApplication::instance(), [] { libraryLoad().wait(); });
}

InboxPaneFactory* loadFactory()
{
    startLibraryLoad();
    if (!libraryLoad().valid())
        return nullptr;
    QString error = libraryLoad().get();
    if (error.isEmpty()) {
        // The plugin object is made here, on the GUI thread, which its panes belong to.
        QPluginLoader loader(QString::fromLatin1(inboxLibraryName));
        if (auto* factory = qobject_cast<InboxPaneFactory*>(loader.instance()))
            return factory;
        error = loader.errorString();
    }
    qCCritical(lcInbox).noquote() << u"Không tải được thư viện hộp thư: "_s
            + QLatin1StringView(inboxLibraryName) + u": "_s + error;
    return nullptr;
}

} // namespace

void InboxPane::preload()
{
    startLibraryLoad();
}

namespace {
InboxPaneFactory* factory()
{
    static InboxPaneFactory* const loaded = loadFactory();
    return loaded;
}
} // namespace

InboxPane* InboxPane::create(const QString& pageId, const QString& sessionKey, QWidget* parent)
{
    InboxPaneFactory* const made = factory();
    return made ? made->createPane(pageId, sessionKey, parent) : nullptr;
}

void InboxPane::removeSession(const QString& sessionKey)
{
    if (sessionKey.isEmpty())
        return;
    if (InboxPaneFactory* const made = factory())
        made->removeSession(sessionKey);
}
