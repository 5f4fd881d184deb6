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

QCoro::Task<Result<void>> DataStore::deleteAccount(QUuid id)
{
    QList<Account> accounts = loadAccounts();
    accounts.removeIf([&](const Account& a) { return a.id == id; });
    saveAccounts(accounts);

    QList<PageConfig> pages = loadPages();
    QStringList keys;
    for (const PageConfig& page : std::as_const(pages)) {
        if (page.accountId == id)
            keys.append(pageTokenKey(page.id));
    }
    pages.removeIf([&](const PageConfig& p) { return p.accountId == id; });
    savePages(pages);

    keys.append(proxyPasswordKey(id));
    co_return co_await removeSecrets(std::move(keys));
}

QCoro::Task<Result<void>> DataStore::deletePage(QUuid id)
{
    QList<PageConfig> pages = loadPages();
    pages.removeIf([&](const PageConfig& p) { return p.id == id; });
    savePages(pages);
    co_return co_await removeSecrets(QStringList(pageTokenKey(id)));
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

QCoro::Task<Result<void>> DataStore::removeSecrets(QStringList keys)
{
    const std::weak_ptr<void> alive = m_lifetime;
    Result<void> outcome;
    for (const QString& key : std::as_const(keys)) {
        const Result<void> removed = co_await m_keychain.remove(key);
        if (!removed) {
            qCCritical(lcStorage).noquote() << u"DataStore: Không xóa được '"_s + key
                    + u"' khỏi kho mật khẩu: "_s + removed.error().message;
            if (outcome)
                outcome = removed;
        }
        // A store that went away meanwhile (and its keychain with it) removes nothing more.
        if (alive.expired())
            break;
        if (removed) {
            m_secrets.insert(key, QString());
            m_fileSecrets.remove(key);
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
    if (!bytes)
        return {};

    QList<Record> records;
    if (auto decoded = Traits::decode(*bytes)) {
        records = std::move(*decoded);
        file.keepBeforeWriting = false;
    } else {
        file.keepBeforeWriting = true;
    }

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
    writeList(file, Traits::encode(stored));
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

void DataStore::writeList(ListFile& file, const QByteArray& bytes)
{
    if (file.keepBeforeWriting && !keepUnreadable(file))
        return;
    if (!saveWhole(storageDirectory() + u'/' + QString::fromLatin1(file.fileName), bytes, true))
        qCCritical(lcStorage).noquote() << u"DataStore: Không ghi được '"_s
                + QString::fromLatin1(file.fileName) + u"'; tệp trước đó được giữ nguyên."_s;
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
