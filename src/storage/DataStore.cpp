#include "storage/DataStore.h"

#include "diagnostics/LogCategories.h"
#include "records/JsonObjectReader.h"
#include "storage/KeychainService.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
using namespace Qt::StringLiterals;

namespace {

template <typename Record> struct ListTraits;

template <> struct ListTraits<Account>
{
    static constexpr auto keyPrefix = DataStore::proxyPasswordPrefix;
    static QString key(const Account& a) { return DataStore::proxyPasswordKey(a.id); }
    static QString& secret(Account& a) { return a.proxyPassword; }
    static const QString& secret(const Account& a) { return a.proxyPassword; }
    static Result<QList<Account>> decode(const QByteArray& bytes) { return decodeAccounts(bytes); }
    static QByteArray encode(const QList<Account>& list) { return encodeAccounts(list); }
};

template <> struct ListTraits<PageConfig>
{
    static constexpr auto keyPrefix = DataStore::pageTokenPrefix;
    static QString key(const PageConfig& p) { return DataStore::pageTokenKey(p.id); }
    static QString& secret(PageConfig& p) { return p.pageToken; }
    static const QString& secret(const PageConfig& p) { return p.pageToken; }
    static Result<QList<PageConfig>> decode(const QByteArray& bytes) { return decodePageConfigs(bytes); }
    static QByteArray encode(const QList<PageConfig>& list) { return encodePageConfigs(list); }
};

QString userStorageDirectory()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + u"/.local/share"_s;
    return base + u"/Tessaro"_s;
}

// Accounts, Pages and their pictures are the user's alone: the folders are 0700, the files 0600.
constexpr auto ownerOnlyFolder = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
    | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
constexpr auto ownerOnlyFile
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;

// Writes bytes through a QSaveFile: each step is checked, and a failed write is cancelled so the
// previous file stays as it was. With syncFolder the folder is synced too, so that the rename
// survives a crash (the lists; a lost cached picture is fetched again).
bool saveWhole(const QString& path, const QByteArray& bytes, bool syncFolder)
{
    QSaveFile file(path);
    // Unbuffered: a buffered QSaveFile learns of a full disk only while closing, and then still
    // renames its short temporary file over the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    file.setPermissions(ownerOnlyFile);
    if (file.write(bytes) != bytes.size()) {
        // Not committed: the temporary file goes, the previous file stays.
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return false;
    if (!syncFolder)
        return true;
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return true;
}

bool isKeptCharacter(QStringView grapheme)
{
    if (grapheme.size() != 1)
        return false;
    const char16_t c = grapheme.front().unicode();
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'
        || c == u'-';
}

// One "_" per user-perceived character that is not an ASCII letter, digit, "_" or "-".
QString avatarFileName(const QString& id)
{
    QString name;
    name.reserve(id.size() + 4);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, id);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1 && end > start; end = finder.toNextBoundary()) {
        const QStringView grapheme = QStringView(id).mid(start, end - start);
        name += isKeptCharacter(grapheme) ? grapheme.toString() : u"_"_s;
        start = end;
    }
    return name + u".jpg"_s;
}

} // namespace

DataStore& DataStore::shared()
{
    // Never destroyed: nothing of the store may run while the process tears down.
    static DataStore* instance = new DataStore(std::make_unique<KeychainService>());
    return *instance;
}

DataStore::DataStore(std::unique_ptr<KeychainService> keychain)
    : m_ownedKeychain(std::move(keychain))
    , m_keychain(*m_ownedKeychain)
{
}

DataStore::DataStore(const QString& storageDirectory, KeychainService& keychain)
    : m_fixedDirectory(storageDirectory)
    , m_keychain(keychain)
{
}

DataStore::~DataStore() = default;

QString DataStore::pageTokenKey(const QUuid& pageId)
{
    return QString::fromLatin1(pageTokenPrefix) + RecordJson::formatUuid(pageId);
}

QString DataStore::proxyPasswordKey(const QUuid& accountId)
{
    return QString::fromLatin1(proxyPasswordPrefix) + RecordJson::formatUuid(accountId);
}

QString DataStore::storageDirectory() const
{
    return preparedFolder(m_fixedDirectory ? *m_fixedDirectory : userStorageDirectory());
}

QList<Account> DataStore::loadAccounts()
{
    return loadList(m_accountsFile, m_cachedAccounts);
}

void DataStore::saveAccounts(const QList<Account>& accounts)
{
    saveList(m_accountsFile, m_cachedAccounts, accounts);
}

QList<PageConfig> DataStore::loadPages()
{
    return loadList(m_pagesFile, m_cachedPages);
}

void DataStore::savePages(const QList<PageConfig>& pages)
{
    saveList(m_pagesFile, m_cachedPages, pages);
}

QList<PageConfig> DataStore::pages(const QUuid& accountId)
{
    QList<PageConfig> result;
    for (const PageConfig& page : loadPages()) {
        if (page.accountId == accountId)
            result.append(page);
    }
    return result;
}

// A deletion, kept until the next one so that it can be undone.
struct DataStore::Deletion
{
    // Where each record stood in its list, so that an undo puts it back in its place.
    std::optional<std::pair<qsizetype, Account>> account;
    QList<std::pair<qsizetype, PageConfig>> pages;
    // Secrets that data files of an earlier version still carried for these records.
    QHash<QString, QString> fileSecrets;
    // What the keychain held for the records, by key, as each item is removed.
    QHash<QString, QString> removedSecrets;
    bool removing = true;
    bool undone = false;

    bool removedAnything() const { return account || !pages.isEmpty(); }
    void keepFileSecrets(const QHash<QString, QString>& all, const QStringList& keys)
    {
        for (const QString& key : keys) {
            if (const auto inFile = all.constFind(key); inFile != all.cend())
                fileSecrets.insert(key, *inFile);
        }
    }
};

QCoro::Task<Result<void>> DataStore::deleteAccount(QUuid id)
{
    auto deletion = std::make_shared<Deletion>();
    QList<Account> accounts = loadAccounts();
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        if (accounts[i].id == id) {
            deletion->account = std::pair(i, accounts[i]);
            break;
        }
    }
    QList<PageConfig> pages = loadPages();
    QStringList keys;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (pages[i].accountId == id) {
            deletion->pages.append({ i, pages[i] });
            keys.append(pageTokenKey(pages[i].id));
        }
    }
    keys.append(proxyPasswordKey(id));
    deletion->keepFileSecrets(m_fileSecrets, keys);

    accounts.removeIf([&](const Account& a) { return a.id == id; });
    saveAccounts(accounts);
    pages.removeIf([&](const PageConfig& p) { return p.accountId == id; });
    savePages(pages);

    if (deletion->removedAnything())
        m_lastDeletion = deletion;
    co_return co_await removeSecrets(std::move(keys), std::move(deletion));
}

QCoro::Task<Result<void>> DataStore::deletePage(QUuid id)
{
    auto deletion = std::make_shared<Deletion>();
    QList<PageConfig> pages = loadPages();
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (pages[i].id == id) {
            deletion->pages.append({ i, pages[i] });
            break;
        }
    }
    QStringList keys(pageTokenKey(id));
    deletion->keepFileSecrets(m_fileSecrets, keys);
    pages.removeIf([&](const PageConfig& p) { return p.id == id; });
    savePages(pages);

    if (deletion->removedAnything())
        m_lastDeletion = deletion;
    co_return co_await removeSecrets(std::move(keys), std::move(deletion));
}

std::optional<DataStore::RemovedRecords> DataStore::lastDeletion() const
{
    if (!m_lastDeletion)
        return std::nullopt;
    RemovedRecords removed;
    if (m_lastDeletion->account)
        removed.account = m_lastDeletion->account->second;
    for (const auto& [index, page] : std::as_const(m_lastDeletion->pages))
        removed.pages.append(page);
    return removed;
}

QCoro::Task<Result<void>> DataStore::undoLastDeletion()
{
    const std::shared_ptr<Deletion> deletion = std::exchange(m_lastDeletion, nullptr);
    if (!deletion)
        co_return Result<void>();
    deletion->undone = true;
    // Secrets the files still carried travel with their records again.
    for (auto it = deletion->fileSecrets.cbegin(); it != deletion->fileSecrets.cend(); ++it)
        m_fileSecrets.insert(it.key(), it.value());
    if (deletion->account) {
        QList<Account> accounts = loadAccounts();
        const auto& [index, account] = *deletion->account;
        accounts.insert(std::min(index, accounts.size()), account);
        saveAccounts(accounts);
    }
    if (!deletion->pages.isEmpty()) {
        QList<PageConfig> pages = loadPages();
        // In the order they stood, so that each lands where it was.
        for (const auto& [index, page] : std::as_const(deletion->pages))
            pages.insert(std::min(index, pages.size()), page);
        savePages(pages);
    }
    // A removal still under way stops and puts back what it took when it ends.
    if (deletion->removing)
        co_return Result<void>();
    co_return co_await restoreSecrets(deletion);
}

void DataStore::forgetLastDeletion()
{
    m_lastDeletion.reset();
}

QCoro::Task<Result<QString>> DataStore::pageToken(QUuid pageId)
{
    return secret(pageTokenKey(pageId));
}

QCoro::Task<Result<QString>> DataStore::proxyPassword(QUuid accountId)
{
    return secret(proxyPasswordKey(accountId));
}

QCoro::Task<Result<void>> DataStore::setPageToken(QUuid pageId, QString token)
{
    return setSecret(pageTokenKey(pageId), std::move(token));
}

QCoro::Task<Result<void>> DataStore::setProxyPassword(QUuid accountId, QString password)
{
    return setSecret(proxyPasswordKey(accountId), std::move(password));
}

QCoro::Task<Result<Account>> DataStore::withProxyPassword(Account account)
{
    if (!account.proxyEnabled || account.proxyUsername.isEmpty())
        co_return account;
    const Result<QString> password = co_await proxyPassword(account.id);
    if (!password)
        co_return std::unexpected(password.error());
    account.proxyPassword = *password;
    co_return account;
}

QCoro::Task<Result<QString>> DataStore::secret(QString key)
{
    // The list that holds the record is read first, for a secret its file may still carry.
    if (key.startsWith(QLatin1StringView(proxyPasswordPrefix)))
        loadAccounts();
    else
        loadPages();
    if (const auto known = m_secrets.constFind(key); known != m_secrets.cend())
        co_return *known;
    const std::weak_ptr<void> alive = m_lifetime;
    const Result<std::optional<QString>> stored = co_await m_keychain.load(key);
    // A store that went away meanwhile only passes the answer on.
    const bool remembers = !alive.expired();
    // An item in the keychain wins over a value a data file still carries, as the file's value
    // is moved only where the keychain has none.
    if (stored && *stored) {
        if (remembers)
            m_secrets.insert(key, **stored);
        co_return **stored;
    }
    if (remembers) {
        if (const auto inFile = m_fileSecrets.constFind(key); inFile != m_fileSecrets.cend())
            co_return *inFile;
    }
    if (!stored)
        co_return std::unexpected(stored.error());
    if (remembers)
        m_secrets.insert(key, QString());
    co_return QString();
}

QCoro::Task<Result<void>> DataStore::setSecret(QString key, QString value)
{
    const std::weak_ptr<void> alive = m_lifetime;
    // Two statements: g++ 12 destroys the result of a co_await inside ?: twice.
    Result<void> done;
    if (value.isEmpty())
        done = co_await m_keychain.remove(key);
    else
        done = co_await m_keychain.save(key, value);
    if (!done || alive.expired())
        co_return done;
    m_secrets.insert(key, value);
    if (m_fileSecrets.remove(key))
        rewriteListOf(key);
    co_return done;
}

QCoro::Task<Result<void>> DataStore::removeSecrets(QStringList keys, std::shared_ptr<Deletion> deletion)
{
    const std::weak_ptr<void> alive = m_lifetime;
    Result<void> outcome;
    for (const QString& key : std::as_const(keys)) {
        if (deletion->undone)
            break;
        // Read before it goes, so that an undo can write it back.
        const Result<QString> value = co_await secret(key);
        if (alive.expired())
            co_return outcome;
        if (deletion->undone)
            break;
        const Result<void> removed = co_await m_keychain.remove(key);
        if (!removed) {
            qCCritical(lcStorage).noquote() << u"DataStore: Không xóa được '"_s + key
                    + u"' khỏi kho mật khẩu: "_s + removed.error().message;
            if (outcome)
                outcome = removed;
        }
        // A store that went away meanwhile (and its keychain with it) removes nothing more.
        if (alive.expired())
            co_return outcome;
        if (removed) {
            m_secrets.insert(key, QString());
            m_fileSecrets.remove(key);
            if (value && !value->isEmpty())
                deletion->removedSecrets.insert(key, *value);
        }
    }
    deletion->removing = false;
    if (deletion->undone) {
        const Result<void> restored = co_await restoreSecrets(deletion);
        if (!restored && outcome)
            outcome = restored;
    }
    co_return outcome;
}

QCoro::Task<Result<void>> DataStore::restoreSecrets(std::shared_ptr<Deletion> deletion)
{
    const std::weak_ptr<void> alive = m_lifetime;
    const QHash<QString, QString> secrets = std::exchange(deletion->removedSecrets, {});
    Result<void> outcome;
    for (auto it = secrets.cbegin(); it != secrets.cend() && !alive.expired(); ++it) {
        const Result<void> saved = co_await setSecret(it.key(), it.value());
        if (!saved) {
            qCCritical(lcStorage).noquote() << u"DataStore: Không khôi phục được '"_s + it.key()
                    + u"' vào kho mật khẩu: "_s + saved.error().message;
            if (outcome)
                outcome = saved;
        }
    }
    co_return outcome;
}

QCoro::Task<> DataStore::moveFileSecretsToKeychain()
{
    const std::weak_ptr<void> alive = m_lifetime;
    const QHash<QString, QString> pending = m_fileSecrets;
    QStringList moved;
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        const Result<std::optional<QString>> stored = co_await m_keychain.load(it.key());
        if (alive.expired())
            co_return;
        if (!stored)
            break;
        if (*stored) {
            m_secrets.insert(it.key(), **stored);
        } else {
            const Result<void> saved = co_await m_keychain.save(it.key(), it.value());
            if (alive.expired())
                co_return;
            if (!saved)
                break;
            m_secrets.insert(it.key(), it.value());
        }
        m_fileSecrets.remove(it.key());
        moved.append(it.key());
    }
    // One write per list, whatever the number of records moved.
    for (const char* prefix : { proxyPasswordPrefix, pageTokenPrefix }) {
        const auto first = std::find_if(moved.cbegin(), moved.cend(),
            [&](const QString& key) { return key.startsWith(QLatin1StringView(prefix)); });
        if (first != moved.cend())
            rewriteListOf(*first);
    }
}

void DataStore::rewriteListOf(const QString& key)
{
    if (key.startsWith(QLatin1StringView(proxyPasswordPrefix)) && m_cachedAccounts)
        saveAccounts(*m_cachedAccounts);
    else if (key.startsWith(QLatin1StringView(pageTokenPrefix)) && m_cachedPages)
        savePages(*m_cachedPages);
}

template <typename Record>
QList<Record> DataStore::loadList(ListFile& file, std::optional<QList<Record>>& cache)
{
    using Traits = ListTraits<Record>;
    if (cache)
        return *cache;

    const std::optional<QByteArray> bytes = readList(file);
    if (!bytes) {
        if (file.keepBeforeWriting)
            keepUnreadable(file);
        return {};
    }

    QList<Record> records;
    if (auto decoded = Traits::decode(*bytes)) {
        records = std::move(*decoded);
        file.keepBeforeWriting = false;
    } else {
        file.keepBeforeWriting = true;
    }
    // Set aside now, so that the window can name the copy while the user is still looking.
    if (file.keepBeforeWriting)
        keepUnreadable(file);

    // A secret written by an earlier version stays out of the list, and in the file, until
    // moveFileSecretsToKeychain() has it in the keychain.
    for (Record& record : records) {
        QString& secret = Traits::secret(record);
        if (!secret.isEmpty())
            m_fileSecrets.insert(Traits::key(record), secret);
        secret.clear();
    }

    cache = records;
    return records;
}

template <typename Record>
void DataStore::saveList(ListFile& file, std::optional<QList<Record>>& cache, const QList<Record>& records)
{
    using Traits = ListTraits<Record>;
    QList<Record> stored = records;
    for (Record& record : stored)
        Traits::secret(record).clear();
    cache = stored;

    // A secret not yet in the keychain is written again, so that no save loses it; the secret of
    // a record that is gone goes with it.
    QSet<QString> keys;
    for (Record& record : stored) {
        const QString key = Traits::key(record);
        keys.insert(key);
        if (const auto inFile = m_fileSecrets.constFind(key); inFile != m_fileSecrets.cend())
            Traits::secret(record) = *inFile;
    }
    const QLatin1StringView prefix(Traits::keyPrefix);
    m_fileSecrets.removeIf([&](const QHash<QString, QString>::iterator it) {
        return it.key().startsWith(prefix) && !keys.contains(it.key());
    });
    // A list that could not be written before goes along with the next write that works.
    if (writeList(file, Traits::encode(stored)) && !m_unsavedFiles.isEmpty())
        retrySaving();
}

void DataStore::retrySaving()
{
    if (m_retrying)
        return;
    m_retrying = true;
    const QStringList unsaved = m_unsavedFiles;
    if (unsaved.contains(QLatin1StringView(accountsFileName)) && m_cachedAccounts)
        saveAccounts(*m_cachedAccounts);
    if (unsaved.contains(QLatin1StringView(pagesFileName)) && m_cachedPages)
        savePages(*m_cachedPages);
    m_retrying = false;
}

void DataStore::setUnsaved(const ListFile& file, bool unsaved)
{
    const QString name = QString::fromLatin1(file.fileName);
    if (unsaved == m_unsavedFiles.contains(name))
        return;
    if (unsaved)
        m_unsavedFiles.append(name);
    else
        m_unsavedFiles.removeAll(name);
    Q_EMIT unsavedFilesChanged();
}

std::optional<QByteArray> DataStore::readList(ListFile& file)
{
    const QString path = storageDirectory() + u'/' + QString::fromLatin1(file.fileName);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        file.keepBeforeWriting = QFileInfo::exists(path);
        return std::nullopt;
    }
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        file.keepBeforeWriting = true;
        return std::nullopt;
    }
    return bytes;
}

bool DataStore::writeList(ListFile& file, const QByteArray& bytes)
{
    const QString name = QString::fromLatin1(file.fileName);
    // An unreadable file that could not be set aside is not written over.
    if (file.keepBeforeWriting && !keepUnreadable(file)) {
        setUnsaved(file, true);
        return false;
    }
    const bool written = saveWhole(storageDirectory() + u'/' + name, bytes, true);
    if (!written)
        qCCritical(lcStorage).noquote()
            << u"DataStore: Không ghi được '"_s + name + u"'; tệp trước đó được giữ nguyên."_s;
    setUnsaved(file, !written);
    return written;
}

bool DataStore::keepUnreadable(ListFile& file)
{
    const QString name = QString::fromLatin1(file.fileName);
    const QString path = storageDirectory() + u'/' + name;
    if (!QFileInfo::exists(path)) {
        file.keepBeforeWriting = false;
        return true;
    }
    const QString stem
        = path + u".unreadable-"_s + QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s);
    QString kept = stem;
    for (int n = 2; QFileInfo::exists(kept); ++n)
        kept = stem + u'-' + QString::number(n);
    if (!QFile::rename(path, kept)) {
        qCCritical(lcStorage).noquote() << u"DataStore: Không đọc được '"_s + name
                + u"' và không thể giữ lại bản cũ; danh sách mới chưa được ghi."_s;
        return false;
    }
    qCCritical(lcStorage).noquote() << u"DataStore: Không đọc được '"_s + name
            + u"', đã giữ lại bản cũ tại '"_s + kept + u"'."_s;
    file.keepBeforeWriting = false;
    m_keptAsideFiles.append(kept);
    Q_EMIT fileKeptAside(name, kept);
    return true;
}

QString DataStore::preparedFolder(const QString& path) const
{
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(path);
        QFile::setPermissions(path, ownerOnlyFolder);
        m_privateFolders.insert(path);
    } else if (!m_privateFolders.contains(path)) {
        // Once a run: also a folder an earlier version made with the default mode.
        if (QFile::permissions(path) != ownerOnlyFolder)
            QFile::setPermissions(path, ownerOnlyFolder);
        m_privateFolders.insert(path);
    }
    return path;
}

QString DataStore::localAvatarPath(const QString& id) const
{
    const QString directory
        = preparedFolder(storageDirectory() + u'/' + QString::fromLatin1(avatarsDirectoryName));
    return directory + u'/' + avatarFileName(id);
}

void DataStore::saveAvatarData(const QString& id, const QByteArray& data)
{
    if (!saveWhole(localAvatarPath(id), data, false))
        qCCritical(lcStorage).noquote() << u"DataStore: Không ghi được ảnh của Page "_s + id + u'.';
    // Queued, so observers hear of the picture after the work that called this has finished.
    QMetaObject::invokeMethod(
        this, [this, id] { Q_EMIT avatarSaved(id); }, Qt::QueuedConnection);
}
