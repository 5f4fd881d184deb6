#include "InboxPane.h"

#include "diagnostics/LogCategories.h"
#include "diagnostics/StartupLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QStandardPaths>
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

namespace {
QString sessionFolder(QString base, const QString& sessionKey)
{
    base += u"/Tessaro/webengine"_s;
    if (!sessionKey.isEmpty())
        base += u'/' + sessionKey;
    return base;
}
} // namespace

QString InboxPane::sessionStoragePath(const QString& sessionKey)
{
    return sessionFolder(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), sessionKey);
}

QString InboxPane::sessionCachePath(const QString& sessionKey)
{
    return sessionFolder(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation), sessionKey);
}

void InboxPane::removeLeftoverSessions(const QStringList& keep)
{
    // The shared session's own folders (the engine's "Local Storage", "IndexedDB" and the like)
    // sit beside the sessions' and never look like this.
    static const QRegularExpression accountId(
        u"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"_s,
        QRegularExpression::CaseInsensitiveOption);
    for (const QString& base : { sessionStoragePath(), sessionCachePath() }) {
        const QStringList folders = QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& folder : folders) {
            if (!accountId.match(folder).hasMatch() || keep.contains(folder, Qt::CaseInsensitive))
                continue;
            qCInfo(lcInbox).noquote() << u"Xóa dữ liệu trình duyệt còn sót của tài khoản đã xóa: "_s + folder;
            QDir(base + u'/' + folder).removeRecursively();
        }
    }
}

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

InboxPane* InboxPane::create(const QString& pageId, const InboxSession& session, QWidget* parent)
{
    InboxPaneFactory* const made = factory();
    return made ? made->createPane(pageId, session, parent) : nullptr;
}

void InboxPane::removeSession(const QString& sessionKey)
{
    if (sessionKey.isEmpty())
        return;
    if (InboxPaneFactory* const made = factory())
        made->removeSession(sessionKey);
}
