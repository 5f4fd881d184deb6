#include "InboxProfile.h"

#include "InboxDownloads.h"
#include "InboxNetwork.h"
#include "InboxPane.h"
#include "PageInboxWebView.h"
#include "diagnostics/LogCategories.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibraryInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QWebEngineProfile>

using namespace Qt::StringLiterals;

namespace {

struct Session
{
    QPointer<QWebEngineProfile> profile;
    int pages = 0;
};

QHash<QString, Session>& sessions()
{
    static QHash<QString, Session> all;
    return all;
}

// The languages the reply box is checked in. Each is the name of a .bdic file that the build
// converts from Debian's Hunspell dictionaries (cmake/SpellCheckDictionaries.cmake).
QStringList spellCheckLanguages()
{
    return { u"vi_VN"_s, u"en_US"_s };
}

// The languages whose dictionary is where the engine looks, in the engine's order; it looks once,
// when the first profile is made. A missing dictionary is logged once: the inbox works without
// it, unchecked in that language.
QStringList availableSpellCheckLanguages()
{
    static const QStringList available = [] {
        const QString folderName = u"qtwebengine_dictionaries"_s;
        const QString fromEnvironment = qEnvironmentVariable("QTWEBENGINE_DICTIONARIES_PATH");
        const QStringList candidates = !fromEnvironment.isEmpty()
            ? QStringList { fromEnvironment }
            : QStringList { QCoreApplication::applicationDirPath() + u'/' + folderName,
                  QLibraryInfo::path(QLibraryInfo::DataPath) + u'/' + folderName };
        QString folder;
        for (const QString& candidate : candidates) {
            if (QFileInfo::exists(candidate)) {
                folder = candidate;
                break;
            }
        }
        QStringList found;
        QStringList missing;
        for (const QString& language : spellCheckLanguages()) {
            const bool present
                = !folder.isEmpty() && QFileInfo::exists(folder + u'/' + language + u".bdic"_s);
            (present ? found : missing).append(language);
        }
        if (!missing.isEmpty()) {
            qCWarning(lcInbox).noquote() << u"Không tìm thấy từ điển chính tả "_s + missing.join(u", "_s)
                    + u" (đã tìm trong "_s + candidates.join(u", "_s)
                    + u"), hộp trả lời không được kiểm tra chính tả bằng các ngôn ngữ này"_s;
        }
        return found;
    }();
    return available;
}

QWebEngineProfile* makeProfile(const QString& sessionKey)
{
    InboxNetwork::prepareEngine();
    const QString name = sessionKey.isEmpty()
        ? QString::fromLatin1(InboxProfile::storageName)
        : QString::fromLatin1(InboxProfile::storageName) + u'-' + sessionKey;
    auto* profile = new QWebEngineProfile(name, QCoreApplication::instance());
    // The paths must be set before the first page uses the profile.
    profile->setPersistentStoragePath(InboxProfile::persistentStoragePath(sessionKey));
    profile->setCachePath(InboxProfile::cachePath(sessionKey));
    profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
    // Facebook's login is a session cookie; without this the user would log in at every start.
    profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    profile->setHttpUserAgent(QString::fromLatin1(PageInboxWebView::desktopUserAgent));
    const QStringList languages = availableSpellCheckLanguages();
    profile->setSpellCheckLanguages(languages);
    profile->setSpellCheckEnabled(!languages.isEmpty());
    InboxDownloads::shared().watch(profile);
    return profile;
}

Session* sessionOf(QWebEngineProfile* profile)
{
    for (Session& session : sessions()) {
        if (session.profile == profile)
            return &session;
    }
    return nullptr;
}

} // namespace

bool InboxProfile::isValidSessionKey(const QString& sessionKey)
{
    static const QRegularExpression pattern(u"^[A-Za-z0-9-]*$"_s);
    return pattern.match(sessionKey).hasMatch();
}

QString InboxProfile::persistentStoragePath(const QString& sessionKey)
{
    return InboxPane::sessionStoragePath(sessionKey);
}

QString InboxProfile::cachePath(const QString& sessionKey)
{
    return InboxPane::sessionCachePath(sessionKey);
}

QWebEngineProfile& InboxProfile::shared()
{
    return *forSession({});
}

QWebEngineProfile* InboxProfile::forSession(const QString& sessionKey)
{
    if (!isValidSessionKey(sessionKey)) {
        qCCritical(lcInbox).noquote() << u"Khóa phiên không hợp lệ, không tạo phiên: "_s + sessionKey;
        return nullptr;
    }
    Session& session = sessions()[sessionKey];
    if (!session.profile) {
        session.profile = makeProfile(sessionKey);
        session.pages = 0;
    }
    return session.profile;
}

void InboxProfile::removeSession(const QString& sessionKey)
{
    if (sessionKey.isEmpty() || !isValidSessionKey(sessionKey))
        return;
    const auto found = sessions().constFind(sessionKey);
    if (found != sessions().cend() && found->profile) {
        if (found->pages > 0) {
            qCWarning(lcInbox).noquote() << u"Phiên còn đang được dùng, không xóa: "_s + sessionKey;
            return;
        }
        delete found->profile.data();
    }
    sessions().remove(sessionKey);
    const auto removeFolders = [storage = persistentStoragePath(sessionKey), cache = cachePath(sessionKey)] {
        QDir(storage).removeRecursively();
        QDir(cache).removeRecursively();
    };
    removeFolders();
    // The engine's network thread writes its last state into the folder just after the profile
    // is gone; a second pass a turn later takes that away too.
    QTimer::singleShot(0, QCoreApplication::instance(), removeFolders);
}

void InboxProfile::release()
{
    for (Session& session : sessions())
        delete session.profile.data();
    sessions().clear();
}

void InboxProfile::pageCreated(QWebEngineProfile* profile)
{
    if (Session* session = sessionOf(profile))
        ++session->pages;
}

void InboxProfile::pageDeleted(QWebEngineProfile* profile)
{
    if (Session* session = sessionOf(profile))
        --session->pages;
}
