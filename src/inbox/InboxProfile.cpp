#include "InboxProfile.h"

#include <QCoreApplication>
#include <QPointer>
#include <QStandardPaths>
#include <QWebEngineProfile>

using namespace Qt::StringLiterals;

namespace {
QPointer<QWebEngineProfile>& sharedProfile()
{
    static QPointer<QWebEngineProfile> profile;
    return profile;
}
} // namespace

QString InboxProfile::persistentStoragePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Tessaro/webengine"_s;
}

QString InboxProfile::cachePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u"/Tessaro/webengine"_s;
}

QWebEngineProfile& InboxProfile::shared()
{
    auto& profile = sharedProfile();
    if (!profile) {
        profile = new QWebEngineProfile(QString::fromLatin1(storageName), QCoreApplication::instance());
        // The paths must be set before the first page uses the profile.
        profile->setPersistentStoragePath(persistentStoragePath());
        profile->setCachePath(cachePath());
        profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
        // Facebook's login is a session cookie; without this the user would log in at every start.
        profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    }
    return *profile;
}

void InboxProfile::release()
{
    delete sharedProfile().data();
    sharedProfile().clear();
}
