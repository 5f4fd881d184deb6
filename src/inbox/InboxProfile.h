#pragma once

#include <QString>

class QWebEngineProfile;

// The one browser profile of the application: named and disk-based, so the Facebook login,
// local storage and cache survive restarts and are shared by every Page's inbox. (Qt's default
// profile keeps nothing on disk.)
class InboxProfile
{
public:
    static constexpr auto storageName = "Tessaro";

    // Created on first use, owned by the application object.
    static QWebEngineProfile& shared();

    // Deletes the shared profile so that the next shared() builds it again from disk. Every page
    // of the profile must be gone first. For tests.
    static void release();

    // Where cookies and local storage live: "webengine" inside the application's data folder.
    static QString persistentStoragePath();
    static QString cachePath();
};
