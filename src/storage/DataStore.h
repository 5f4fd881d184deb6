#pragma once

#include "core/AppError.h"
#include "records/Account.h"
#include "records/PageConfig.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>

class KeychainService;

// The only reader and writer of the data files: "accounts.json" and "pages.json" (all Pages of
// all accounts) in <GenericDataLocation>/Tessaro, plus the "avatars" picture cache. Tokens and
// proxy passwords live in the keychain, one item each; the files carry those members empty.
//
// The list operations only read and write the two small files, on the calling thread: records
// in the lists they return have `pageToken` and `proxyPassword` empty, and the lists they are
// given are written without them. Secrets are read and written on their own, when something
// needs them, through the asynchronous operations below; a value read or written is kept for
// the rest of the run. Main thread only.
class DataStore : public QObject
{
    Q_OBJECT

public:
    static DataStore& shared();

    // A store on `storageDirectory` (created on use) instead of the user's data folder.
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

    QList<Account> loadAccounts();
    void saveAccounts(const QList<Account>& accounts);
    QList<PageConfig> loadPages();
    void savePages(const QList<PageConfig>& pages);
    QList<PageConfig> pages(const QUuid& accountId);
    // Remove the records from the files at once, then their keychain items; a failure to remove
    // an item is logged (the task never fails towards a caller that does not await it). The
    // deletion can be undone until the next one, or until forgetLastDeletion().
    QCoro::Task<Result<void>> deleteAccount(QUuid id);
    QCoro::Task<Result<void>> deletePage(QUuid id);

    // What the last deletion took away, while it can still be undone.
    struct RemovedRecords
    {
        std::optional<Account> account;
        QList<PageConfig> pages;
    };
    std::optional<RemovedRecords> lastDeletion() const;
    // Puts the records of the last deletion back where they were in the lists, at once, and
    // their tokens and passwords back into the keychain; the task fails when the keychain
    // refused one. Nothing to do when there is no deletion to undo.
    QCoro::Task<Result<void>> undoLastDeletion();
    // The last deletion becomes final: the secrets kept to undo it are dropped from memory.
    void forgetLastDeletion();

    // The data files whose last write failed ("accounts.json", "pages.json"): their lists are
    // kept in memory, and every later save writes them again.
    QStringList unsavedFiles() const { return m_unsavedFiles; }
    // Writes the unsaved lists again, as they are in memory.
    void retrySaving();
    // Copies of unreadable data files set aside this run, by path.
    QStringList keptAsideFiles() const { return m_keptAsideFiles; }

    // The stored secret, empty when there is none.
    QCoro::Task<Result<QString>> pageToken(QUuid pageId);
    QCoro::Task<Result<QString>> proxyPassword(QUuid accountId);
    // Stores the secret; an empty one removes its item.
    QCoro::Task<Result<void>> setPageToken(QUuid pageId, QString token);
    QCoro::Task<Result<void>> setProxyPassword(QUuid accountId, QString password);
    // The account with its proxy password filled in when its proxy logs in with one; an account
    // whose proxy is off or has no user name comes back as given, without a keychain call.
    QCoro::Task<Result<Account>> withProxyPassword(Account account);

    // Data files of earlier versions may still carry secrets: they are kept in memory at load
    // (and in the files at every save) until this moves them into the keychain, after which the
    // files are written without them. Nothing to do, and no keychain call, when there are none.
    QCoro::Task<> moveFileSecretsToKeychain();

    // The cached picture file of a Graph object: "avatars/<id, [^A-Za-z0-9_-] -> _>.jpg".
    QString localAvatarPath(const QString& id) const;
    // Writes `data` unchanged to localAvatarPath(id), then emits avatarSaved(id) once the current
    // work of the event loop is done (also when the write failed).
    void saveAvatarData(const QString& id, const QByteArray& data);

    // The storage folder, created when missing (a failure is ignored).
    QString storageDirectory() const;

    static QString pageTokenKey(const QUuid& pageId);
    static QString proxyPasswordKey(const QUuid& accountId);

Q_SIGNALS:
    // A Page picture was written to the cache (or its write failed).
    void avatarSaved(const QString& id);
    // unsavedFiles() changed: a write failed, or a list that had failed was written.
    void unsavedFilesChanged();
    // An unreadable data file was set aside at `keptPath`; its list starts empty.
    void fileKeptAside(const QString& fileName, const QString& keptPath);

private:
    explicit DataStore(std::unique_ptr<KeychainService> keychain);

    struct ListFile
    {
        const char* fileName;
        // The file exists but could not be read or decoded: it is set aside at load (or, when
        // that failed, before the list is written again), so its records are never silently
        // replaced.
        bool keepBeforeWriting = false;
    };

    template <typename Record> QList<Record> loadList(ListFile& file, std::optional<QList<Record>>& cache);
    template <typename Record>
    void saveList(ListFile& file, std::optional<QList<Record>>& cache, const QList<Record>& records);

    std::optional<QByteArray> readList(ListFile& file);
    // False when the list could not be written; it is then in unsavedFiles().
    bool writeList(ListFile& file, const QByteArray& bytes);
    bool keepUnreadable(ListFile& file);
    void setUnsaved(const ListFile& file, bool unsaved);
    // `path`, created when missing, readable by its owner alone.
    QString preparedFolder(const QString& path) const;

    QCoro::Task<Result<QString>> secret(QString key);
    QCoro::Task<Result<void>> setSecret(QString key, QString value);
    struct Deletion;
    // Removes the items, keeping what they held in `deletion` so that an undo can put it back.
    QCoro::Task<Result<void>> removeSecrets(QStringList keys, std::shared_ptr<Deletion> deletion);
    QCoro::Task<Result<void>> restoreSecrets(std::shared_ptr<Deletion> deletion);
    // Writes the list that holds the record of `key` again, as cached.
    void rewriteListOf(const QString& key);

    std::optional<QString> m_fixedDirectory;
    std::unique_ptr<KeychainService> m_ownedKeychain;
    KeychainService& m_keychain;

    ListFile m_accountsFile { accountsFileName };
    ListFile m_pagesFile { pagesFileName };
    std::optional<QList<Account>> m_cachedAccounts;
    std::optional<QList<PageConfig>> m_cachedPages;

    // Secrets read from or written to the keychain this run, by key.
    QHash<QString, QString> m_secrets;
    // Secrets that the data files still carry, by key, until they are in the keychain.
    QHash<QString, QString> m_fileSecrets;

    std::shared_ptr<Deletion> m_lastDeletion;
    QStringList m_unsavedFiles;
    QStringList m_keptAsideFiles;
    bool m_retrying = false;

    // Folders whose mode was checked this run.
    mutable QSet<QString> m_privateFolders;

    std::shared_ptr<void> m_lifetime = std::make_shared<char>();
};
