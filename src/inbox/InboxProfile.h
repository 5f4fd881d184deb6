#pragma once

#include <QString>

class QWebEngineProfile;

// The application's browser profiles: named and disk-based, so the Facebook login, local
// storage and cache survive restarts. (Qt's default profile keeps nothing on disk.) The empty
// session key is the shared profile of every Page without a session of its own; any other key
// has a profile of its own, with its own cookies, storage and cache.
class InboxProfile
{
public:
    static constexpr auto storageName = "Tessaro";

    // Letters, digits and hyphens only (an account id without braces): the key becomes a folder
    // name, so nothing that could leave the webengine folder is taken. The empty key is valid.
    static bool isValidSessionKey(const QString& sessionKey);

    // The shared profile, created on first use, owned by the application object.
    static QWebEngineProfile& shared();
    // The profile of a session, created on first use, owned by the application object; nullptr,
    // with an ERROR log line, for a key that is not valid.
    static QWebEngineProfile* forSession(const QString& sessionKey);

    // Deletes the profile of a session, unless one of its pages is still there, and the
    // session's storage and cache folders; nothing for the empty or an invalid key.
    static void removeSession(const QString& sessionKey);

    // Deletes every profile so that the next use builds it again from disk. Every page of the
    // profiles must be gone first. For tests.
    static void release();

    // The pages of the inbox report themselves, so that a profile with a page is never deleted.
    static void pageCreated(QWebEngineProfile* profile);
    static void pageDeleted(QWebEngineProfile* profile);

    // Where cookies and local storage live: "webengine" inside the application's data folder
    // for the shared profile, "webengine/<key>" for a session's.
    static QString persistentStoragePath(const QString& sessionKey = {});
    static QString cachePath(const QString& sessionKey = {});
};
