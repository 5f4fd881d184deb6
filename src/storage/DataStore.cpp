#include "storage/DataStore.h"

#include "diagnostics/AppLogger.h"
#include "diagnostics/AppNotifications.h"
#include "records/JsonObjectReader.h"
#include "storage/KeychainService.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

namespace {

template <typename Record> struct ListTraits;

template <> struct ListTraits<Account>
{
    static QString key(const Account& a) { return DataStore::proxyPasswordKey(a.id); }
    static QString& secret(Account& a) { return a.proxyPassword; }
    static const QString& secret(const Account& a) { return a.proxyPassword; }
    static Result<QList<Account>> decode(const QByteArray& bytes) { return decodeAccounts(bytes); }
    static QByteArray encode(const QList<Account>& list) { return encodeAccounts(list); }
};

template <> struct ListTraits<PageConfig>
{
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

QString ensureDirectory(const QString& path)
{
    if (!QFileInfo::exists(path))
        QDir().mkpath(path);
    return path;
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
    , m_logger(AppLogger::shared())
    , m_notifications(AppNotifications::shared())
    , m_queue(u"com.orlund.DataStore"_s, QThread::HighPriority)
{
}

DataStore::DataStore(const QString& storageDirectory, KeychainService& keychain, AppLogger& logger,
    AppNotifications& notifications)
    : m_fixedDirectory(storageDirectory)
    , m_keychain(keychain)
    , m_logger(logger)
    , m_notifications(notifications)
    , m_queue(u"com.orlund.DataStore"_s, QThread::HighPriority)
{
}

DataStore::DataStore(const QString& storageDirectory, KeychainService& keychain)
    : DataStore(storageDirectory, keychain, AppLogger::shared(), AppNotifications::shared())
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
    return ensureDirectory(m_fixedDirectory ? *m_fixedDirectory : userStorageDirectory());
}

void DataStore::prefetch()
{
    m_queue.async([this] {
        loadAccountsInternal();
        loadPagesInternal();
    });
}

QList<Account> DataStore::loadAccounts()
{
    QList<Account> result;
    m_queue.sync([&] { result = loadAccountsInternal(); });
    return result;
}

void DataStore::saveAccounts(const QList<Account>& accounts)
{
    m_queue.sync([&] { saveAccountsInternal(accounts); });
}

QList<PageConfig> DataStore::loadPages()
{
    QList<PageConfig> result;
    m_queue.sync([&] { result = loadPagesInternal(); });
    return result;
}

void DataStore::savePages(const QList<PageConfig>& pages)
{
    m_queue.sync([&] { savePagesInternal(pages); });
}

QList<PageConfig> DataStore::pages(const QUuid& accountId)
{
    QList<PageConfig> result;
    m_queue.sync([&] {
        const QList<PageConfig> all = loadPagesInternal();
        for (const PageConfig& page : all) {
            if (page.accountId == accountId)
                result.append(page);
        }
    });
    return result;
}

void DataStore::deleteAccount(const QUuid& id)
{
    m_queue.sync([&] {
        QList<Account> accounts = loadAccountsInternal();
        accounts.removeIf([&](const Account& a) { return a.id == id; });
        saveAccountsInternal(accounts);

        QList<PageConfig> pages = loadPagesInternal();
        for (const PageConfig& page : std::as_const(pages)) {
            if (page.accountId == id)
                removeSecret(pageTokenKey(page.id));
        }
        pages.removeIf([&](const PageConfig& p) { return p.accountId == id; });
        savePagesInternal(pages);

        removeSecret(proxyPasswordKey(id));
    });
}

void DataStore::deletePage(const QUuid& id)
{
    m_queue.sync([&] {
        QList<PageConfig> pages = loadPagesInternal();
        pages.removeIf([&](const PageConfig& p) { return p.id == id; });
        savePagesInternal(pages);
        removeSecret(pageTokenKey(id));
    });
}

QList<Account> DataStore::loadAccountsInternal()
{
    return loadList(m_accountsFile, m_cachedAccounts);
}

QList<PageConfig> DataStore::loadPagesInternal()
{
    return loadList(m_pagesFile, m_cachedPages);
}

void DataStore::saveAccountsInternal(const QList<Account>& accounts)
{
    saveList(m_accountsFile, m_cachedAccounts, accounts);
}

void DataStore::savePagesInternal(const QList<PageConfig>& pages)
{
    saveList(m_pagesFile, m_cachedPages, pages);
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

    if (!records.isEmpty()) {
        // One read for every record; a value the keychain lacks stays as the file had it and
        // moves into the keychain at the next save.
        const QHash<QString, QString>* known = knownSecrets();
        for (Record& record : records) {
            const QString key = Traits::key(record);
            QString& secret = Traits::secret(record);
            if (known && !m_uncertainKeys.contains(key)) {
                const auto it = known->constFind(key);
                if (it != known->cend())
                    secret = *it;
            } else if (known) {
                if (auto value = m_keychain.load(key))
                    secret = *value;
            } else if (secret.isEmpty()) {
                m_unreadKeys.insert(key);
            }
        }
    }

    cache = records;
    return records;
}

template <typename Record>
void DataStore::saveList(ListFile& file, std::optional<QList<Record>>& cache, const QList<Record>& records)
{
    using Traits = ListTraits<Record>;
    // The cache holds every value as given, also one the keychain refuses below, so nothing
    // is lost for the running session.
    cache = records;

    const QHash<QString, QString>* known = knownSecrets();
    // After the first refusal the keychain is taken to refuse the rest of this save too: the
    // remaining writes wait for the next save instead of each failing (and logging) in turn.
    bool refused = false;
    for (const Record& record : records) {
        const QString key = Traits::key(record);
        const QString& secret = Traits::secret(record);
        const bool certain = known && !m_uncertainKeys.contains(key);
        if (!secret.isEmpty()) {
            const auto it = certain ? known->constFind(key) : QHash<QString, QString>::const_iterator();
            if (certain && it != known->cend() && *it == secret)
                continue;
            if (refused)
                m_uncertainKeys.insert(key);
            else
                refused = !storeSecret(key, secret);
            m_unreadKeys.remove(key);
        } else if (m_unreadKeys.contains(key)) {
            // Never read this session: its item may hold a value the caller never saw.
            continue;
        } else if (certain && !known->contains(key)) {
            continue;
        } else if (known && !refused) {
            refused = !removeSecret(key);
        } else {
            m_uncertainKeys.insert(key);
        }
    }

    QList<Record> blanked = records;
    for (Record& record : blanked)
        Traits::secret(record).clear();
    writeList(file, Traits::encode(blanked));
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
    QSaveFile f(storageDirectory() + u'/' + QString::fromLatin1(file.fileName));
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(bytes);
    f.commit();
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
        m_logger.log(u"DataStore: Không đọc được '"_s + name
                + u"' và không thể giữ lại bản cũ; danh sách mới chưa được ghi."_s,
            AppLogger::error);
        return false;
    }
    m_logger.log(u"DataStore: Không đọc được '"_s + name + u"', đã giữ lại bản cũ tại '"_s + kept + u"'."_s,
        AppLogger::error);
    file.keepBeforeWriting = false;
    return true;
}

const QHash<QString, QString>* DataStore::knownSecrets()
{
    if (!m_knownSecrets)
        m_knownSecrets = m_keychain.loadAll();
    return m_knownSecrets ? &*m_knownSecrets : nullptr;
}

bool DataStore::storeSecret(const QString& key, const QString& value)
{
    if (!m_keychain.save(key, value)) {
        m_uncertainKeys.insert(key);
        return false;
    }
    if (m_knownSecrets)
        m_knownSecrets->insert(key, value);
    m_uncertainKeys.remove(key);
    return true;
}

bool DataStore::removeSecret(const QString& key)
{
    if (!m_keychain.remove(key)) {
        m_uncertainKeys.insert(key);
        return false;
    }
    if (m_knownSecrets)
        m_knownSecrets->remove(key);
    m_uncertainKeys.remove(key);
    m_unreadKeys.remove(key);
    return true;
}

QString DataStore::localAvatarURL(const QString& id) const
{
    const QString directory
        = ensureDirectory(storageDirectory() + u'/' + QString::fromLatin1(avatarsDirectoryName));
    return directory + u'/' + avatarFileName(id);
}

void DataStore::saveAvatarData(const QString& id, const QByteArray& data)
{
    QSaveFile file(localAvatarURL(id));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(data);
        file.commit();
    }
    // Queued, so observers hear of the picture after the work that called this has finished.
    AppNotifications* notifications = &m_notifications;
    QMetaObject::invokeMethod(
        notifications, [notifications, id] { notifications->postAvatarDownloaded(id); },
        Qt::QueuedConnection);
}
