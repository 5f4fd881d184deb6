#include "storage/KeychainService.h"

#include "diagnostics/AppLogger.h"

#include <QStringDecoder>
#include <QStringEncoder>

// libsecret files its object-path calls (search, unlock and secrets by path) under "unstable";
// they are what lets loadAll() read every secret without one item object per secret.
#define SECRET_API_SUBJECT_TO_CHANGE
#include <algorithm>
#include <libsecret/secret.h>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Items are recognised by their attributes alone, so items written under the same service and
// account by other tools (secret-tool, a previous build) are the same items.
const SecretSchema* schema()
{
    static const SecretSchema instance = [] {
        SecretSchema s {};
        s.name = "com.orlund.Tessaro.Secret";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = { "service", SECRET_SCHEMA_ATTRIBUTE_STRING };
        s.attributes[1] = { "account", SECRET_SCHEMA_ATTRIBUTE_STRING };
        s.attributes[2] = { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING };
        return s;
    }();
    return &instance;
}

struct HashTableDeleter
{
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using HashTable = std::unique_ptr<GHashTable, HashTableDeleter>;

struct ValueDeleter
{
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using Value = std::unique_ptr<SecretValue, ValueDeleter>;

struct ErrorHolder
{
    GError* error = nullptr;
    ~ErrorHolder() { g_clear_error(&error); }
    GError** out() { return &error; }
};

// Attribute tables copy nothing: the byte arrays must outlive the table's use.
HashTable attributesFor(const QByteArray& account)
{
    HashTable table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(
        table.get(), const_cast<char*>("service"), const_cast<char*>(KeychainService::service));
    if (!account.isNull())
        g_hash_table_insert(
            table.get(), const_cast<char*>("account"), const_cast<char*>(account.constData()));
    return table;
}

std::optional<QString> strictUtf8(const char* bytes, gsize length)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes, qsizetype(length)));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

template <typename T> struct ObjectDeleter
{
    void operator()(T* object) const { g_object_unref(object); }
};
template <typename T> using Object = std::unique_ptr<T, ObjectDeleter<T>>;

struct StrvDeleter
{
    void operator()(gchar** strv) const { g_strfreev(strv); }
};
using Strv = std::unique_ptr<gchar*, StrvDeleter>;

QList<QByteArray> toList(gchar** strv)
{
    QList<QByteArray> list;
    for (gchar** p = strv; p && *p; ++p)
        list.append(QByteArray(*p));
    return list;
}

std::vector<const gchar*> toStrv(const QList<QByteArray>& list, qsizetype from, qsizetype count)
{
    std::vector<const gchar*> strv;
    strv.reserve(size_t(count) + 1);
    for (qsizetype i = from; i < from + count; ++i)
        strv.push_back(list[i].constData());
    strv.push_back(nullptr);
    return strv;
}

// The object paths of the service's items, unlocking locked ones as a search with
// SECRET_SEARCH_UNLOCK would (the desktop may ask the user). None if any stays locked.
std::optional<QList<QByteArray>> searchUnlocked(SecretService* secretService)
{
    HashTable attributes = attributesFor(QByteArray());
    gchar** unlocked = nullptr;
    gchar** locked = nullptr;
    ErrorHolder error;
    if (!secret_service_search_for_dbus_paths_sync(
            secretService, schema(), attributes.get(), nullptr, &unlocked, &locked, error.out()))
        return std::nullopt;
    Strv unlockedPaths(unlocked);
    Strv lockedPaths(locked);
    QList<QByteArray> paths = toList(unlocked);
    const QList<QByteArray> stillLocked = toList(locked);
    if (!stillLocked.isEmpty()) {
        auto request = toStrv(stillLocked, 0, stillLocked.size());
        gchar** nowUnlocked = nullptr;
        const int count = secret_service_unlock_dbus_paths_sync(
            secretService, request.data(), nullptr, &nowUnlocked, error.out());
        Strv nowUnlockedPaths(nowUnlocked);
        if (count != stillLocked.size())
            return std::nullopt;
        paths += toList(nowUnlocked);
    }
    return paths;
}

// Secrets by object path, in batches so that no single call runs into the D-Bus timeout.
std::optional<QHash<QByteArray, QByteArray>> secretsFor(
    SecretService* secretService, const QList<QByteArray>& paths)
{
    constexpr qsizetype batch = 1000;
    QHash<QByteArray, QByteArray> secrets;
    secrets.reserve(paths.size());
    for (qsizetype from = 0; from < paths.size(); from += batch) {
        auto request = toStrv(paths, from, std::min(batch, paths.size() - from));
        ErrorHolder error;
        GHashTable* found = secret_service_get_secrets_for_dbus_paths_sync(
            secretService, request.data(), nullptr, error.out());
        if (!found)
            return std::nullopt;
        HashTable table(found);
        GHashTableIter it;
        gpointer path = nullptr;
        gpointer value = nullptr;
        g_hash_table_iter_init(&it, found);
        while (g_hash_table_iter_next(&it, &path, &value)) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(static_cast<SecretValue*>(value), &length);
            secrets.insert(QByteArray(static_cast<const char*>(path)), QByteArray(bytes, qsizetype(length)));
        }
    }
    return secrets;
}

struct AttributeReads
{
    GMainContext* context = nullptr;
    int pending = 0;
    bool failed = false;
    QHash<QByteArray, QString> accounts;
};

struct AttributeRead
{
    AttributeReads* reads;
    QByteArray path;
};

void onAttributes(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<AttributeRead> read(static_cast<AttributeRead*>(data));
    AttributeReads& reads = *read->reads;
    --reads.pending;
    ErrorHolder error;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
    if (!reply) {
        reads.failed = true;
        return;
    }
    GVariant* attributes = nullptr;
    g_variant_get(reply, "(v)", &attributes);
    const gchar* account = nullptr;
    if (attributes && g_variant_is_of_type(attributes, G_VARIANT_TYPE("a{ss}"))
        && g_variant_lookup(attributes, "account", "&s", &account))
        reads.accounts.insert(read->path, QString::fromUtf8(account));
    else
        reads.accounts.insert(read->path, QString());
    if (attributes)
        g_variant_unref(attributes);
    g_variant_unref(reply);
}

// The "account" attribute of every item: one property read each, many in flight at once.
std::optional<QHash<QByteArray, QString>> accountsFor(
    SecretService* secretService, const QList<QByteArray>& paths)
{
    constexpr int window = 128;
    GDBusProxy* proxy = G_DBUS_PROXY(secretService);
    GDBusConnection* connection = g_dbus_proxy_get_connection(proxy);
    const gchar* busName = g_dbus_proxy_get_name(proxy);

    AttributeReads reads;
    reads.context = g_main_context_new();
    reads.accounts.reserve(paths.size());
    g_main_context_push_thread_default(reads.context);
    qsizetype next = 0;
    while (!reads.failed && (next < paths.size() || reads.pending > 0)) {
        while (!reads.failed && reads.pending < window && next < paths.size()) {
            auto* read = new AttributeRead { &reads, paths[next++] };
            ++reads.pending;
            g_dbus_connection_call(connection, busName, read->path.constData(),
                "org.freedesktop.DBus.Properties", "Get",
                g_variant_new("(ss)", "org.freedesktop.Secret.Item", "Attributes"), G_VARIANT_TYPE("(v)"),
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, onAttributes, read);
        }
        g_main_context_iteration(reads.context, TRUE);
    }
    // Let calls still in flight after a failure finish against this context before it goes.
    while (reads.pending > 0)
        g_main_context_iteration(reads.context, TRUE);
    g_main_context_pop_thread_default(reads.context);
    g_main_context_unref(reads.context);
    if (reads.failed)
        return std::nullopt;
    return std::move(reads.accounts);
}

} // namespace

KeychainService::KeychainService(AppLogger& logger)
    : m_logger(logger)
{
}

KeychainService::KeychainService()
    : KeychainService(AppLogger::shared())
{
}

bool KeychainService::save(const QString& key, const QString& value)
{
    ++m_saves;
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const QByteArray bytes = encoder.encode(value);
    if (encoder.hasError())
        return false;

    const QByteArray account = key.toUtf8();
    const QByteArray label = u"Tessaro: "_s.toUtf8() + account;
    HashTable attributes = attributesFor(account);
    Value secret(secret_value_new(bytes.constData(), bytes.size(), "text/plain"));
    ErrorHolder error;
    // Storing replaces the item carrying the same attributes in place, so the key is never
    // left without an item between a removal and an addition.
    const bool stored = secret_password_storev_binary_sync(schema(), attributes.get(),
        SECRET_COLLECTION_DEFAULT, label.constData(), secret.get(), nullptr, error.out());
    if (!stored) {
        const QString status = error.error
            ? QString::number(error.error->code) + u" ("_s + QString::fromUtf8(error.error->message) + u')'
            : u"-1 (không rõ lỗi)"_s;
        m_logger.log(u"KeychainService: Lỗi lưu key '"_s + key + u"': "_s + status, AppLogger::error);
    }
    return stored;
}

std::optional<QString> KeychainService::load(const QString& key)
{
    ++m_loads;
    const QByteArray account = key.toUtf8();
    HashTable attributes = attributesFor(account);
    ErrorHolder error;
    Value secret(secret_password_lookupv_binary_sync(schema(), attributes.get(), nullptr, error.out()));
    if (!secret)
        return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(secret.get(), &length);
    return strictUtf8(bytes, length);
}

bool KeychainService::remove(const QString& key)
{
    ++m_removes;
    const QByteArray account = key.toUtf8();
    HashTable attributes = attributesFor(account);
    ErrorHolder error;
    // False without an error means nothing matched, which counts as removed.
    secret_password_clearv_sync(schema(), attributes.get(), nullptr, error.out());
    return error.error == nullptr;
}

std::optional<QHash<QString, QString>> KeychainService::loadAll()
{
    ++m_loadAlls;
    ErrorHolder error;
    Object<SecretService> secretService(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
    if (!secretService)
        return std::nullopt;

    // One search, then every secret and every item's key: a handful of messages instead of
    // libsecret's item objects, which cost a property round trip each plus a signal match.
    const std::optional<QList<QByteArray>> paths = searchUnlocked(secretService.get());
    if (!paths)
        return std::nullopt;
    QHash<QString, QString> values;
    if (paths->isEmpty())
        return values;
    const auto secrets = secretsFor(secretService.get(), *paths);
    if (!secrets)
        return std::nullopt;
    const auto accounts = accountsFor(secretService.get(), *paths);
    if (!accounts)
        return std::nullopt;

    values.reserve(paths->size());
    for (const QByteArray& path : *paths) {
        const auto secret = secrets->constFind(path);
        const auto account = accounts->constFind(path);
        // An item removed between the calls is simply not there any more.
        if (secret == secrets->cend() || account == accounts->cend() || account->isNull())
            continue;
        if (auto text = strictUtf8(secret->constData(), gsize(secret->size())))
            values.insert(*account, *text);
    }
    return values;
}

KeychainService::CallCounts KeychainService::callCounts() const
{
    return { m_saves.load(), m_loads.load(), m_removes.load(), m_loadAlls.load() };
}

void KeychainService::resetCallCounts()
{
    m_saves = 0;
    m_loads = 0;
    m_removes = 0;
    m_loadAlls = 0;
}
