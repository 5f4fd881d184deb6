#pragma once

#include "diagnostics/SerialQueue.h"
#include "records/Account.h"
#include "records/PageConfig.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

class AppLogger;
class AppNotifications;
class KeychainService;

// The only reader and writer of the data files: "accounts.json" and "pages.json" (all Pages of
// all accounts) in <GenericDataLocation>/Tessaro, plus the "avatars" picture cache. Tokens and
// proxy passwords live in the keychain; the files carry those members empty.
//
// Every list operation is one work item on the serial queue "com.orlund.DataStore", and the
// caller waits for it; the caches and the record of what the keychain holds are touched only
// there. Picture operations run on the calling thread.
class DataStore
{
public:
    static DataStore& shared();

    // A store on `storageDirectory` (created on use) instead of the user's data folder.
    DataStore(const QString& storageDirectory, KeychainService& keychain, AppLogger& logger,
        AppNotifications& notifications);
    DataStore(const QString& storageDirectory, KeychainService& keychain);
    ~DataStore();

    DataStore(const DataStore&) = delete;
    DataStore& operator=(const DataStore&) = delete;

    static constexpr auto accountsFileName = "accounts.json";
    static constexpr auto pagesFileName = "pages.json";
    // Reserved: no operation uses them.
    static constexpr auto profilesFileName = "customer_profiles.json";
    static constexpr auto templatesFileName = "message_templates.json";
    static constexpr auto avatarsDirectoryName = "avatars";
    static constexpr auto pageTokenPrefix = "page_token_";
    static constexpr auto proxyPasswordPrefix = "proxy_pass_";

    // Expires when this store is destroyed: work that ends later on the main thread (a picture
    // download) checks it before it touches the store.
    std::weak_ptr<void> lifetime() const { return m_lifetime; }

    // Starts reading both lists and their secrets on the queue and returns at once, so that
    // the first loadAccounts() and pages() find them cached. For the start of the process,
    // where the reading can run beside the building of the application object.
    void prefetch();

    QList<Account> loadAccounts();
    void saveAccounts(const QList<Account>& accounts);
    QList<PageConfig> loadPages();
    void savePages(const QList<PageConfig>& pages);
    QList<PageConfig> pages(const QUuid& accountId);
    // Removes the account, its Pages and their keychain items, in one work item.
    void deleteAccount(const QUuid& id);
    void deletePage(const QUuid& id);

    // The cached picture file of a Graph object: "avatars/<id, [^A-Za-z0-9_-] -> _>.jpg".
    QString localAvatarURL(const QString& id) const;
    // Writes `data` unchanged to localAvatarURL(id), then posts avatarDownloaded(id) on the
    // main thread once the current work there is done (also when the write failed).
    void saveAvatarData(const QString& id, const QByteArray& data);

    // The storage folder, created when missing (a failure is ignored).
    QString storageDirectory() const;

    static QString pageTokenKey(const QUuid& pageId);
    static QString proxyPasswordKey(const QUuid& accountId);

private:
    explicit DataStore(std::unique_ptr<KeychainService> keychain);

    struct ListFile
    {
        const char* fileName;
        // The file exists but could not be read or decoded: it is kept aside before the list is
        // written again, so its records are never silently replaced.
        bool keepBeforeWriting = false;
    };

    QList<Account> loadAccountsInternal();
    QList<PageConfig> loadPagesInternal();
    void saveAccountsInternal(const QList<Account>& accounts);
    void savePagesInternal(const QList<PageConfig>& pages);

    template <typename Record> QList<Record> loadList(ListFile& file, std::optional<QList<Record>>& cache);
    template <typename Record>
    void saveList(ListFile& file, std::optional<QList<Record>>& cache, const QList<Record>& records);

    std::optional<QByteArray> readList(ListFile& file);
    void writeList(ListFile& file, const QByteArray& bytes);
    bool keepUnreadable(ListFile& file);

    const QHash<QString, QString>* knownSecrets();
    bool storeSecret(const QString& key, const QString& value);
    bool removeSecret(const QString& key);

    std::optional<QString> m_fixedDirectory;
    std::unique_ptr<KeychainService> m_ownedKeychain;
    KeychainService& m_keychain;
    AppLogger& m_logger;
    AppNotifications& m_notifications;

    ListFile m_accountsFile { accountsFileName };
    ListFile m_pagesFile { pagesFileName };
    std::optional<QList<Account>> m_cachedAccounts;
    std::optional<QList<PageConfig>> m_cachedPages;

    // What the keychain holds for this service, as of the last full read and the writes since:
    // a save then writes only what changed, and a load needs one read for all records.
    std::optional<QHash<QString, QString>> m_knownSecrets;
    // Keys whose keychain state is not known (a write failed, or could not be tried).
    QSet<QString> m_uncertainKeys;
    // Keys whose value could not be read at load: an empty value for them means "unknown", not
    // "cleared", so their items are never removed on that ground.
    QSet<QString> m_unreadKeys;

    SerialQueue m_queue;
    std::shared_ptr<void> m_lifetime = std::make_shared<char>();
};
