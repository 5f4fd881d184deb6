#include "StorageTestKeyring.h"

#include "storage/KeychainService.h"

// For the D-Bus level helpers (secret encoding for gnome-keyring's own unlock call).
#define SECRET_API_SUBJECT_TO_CHANGE
#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <libsecret/secret.h>

using namespace Qt::StringLiterals;

namespace {

const SecretSchema* attributeSchema()
{
    static const SecretSchema instance = [] {
        SecretSchema s {};
        s.name = "com.orlund.Tessaro.TestItem";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = { "service", SECRET_SCHEMA_ATTRIBUTE_STRING };
        s.attributes[1] = { "account", SECRET_SCHEMA_ATTRIBUTE_STRING };
        s.attributes[2] = { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING };
        return s;
    }();
    return &instance;
}

SecretService* service()
{
    return secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, nullptr);
}

SecretCollection* defaultCollection(SecretService* s)
{
    return secret_collection_for_alias_sync(
        s, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
}

} // namespace

QList<StorageTestKeyring::Item> StorageTestKeyring::itemsFor(const QString& key)
{
    QList<Item> result;
    SecretService* s = service();
    if (!s)
        return result;
    const QByteArray account = key.toUtf8();
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(
        attributes, const_cast<char*>("service"), const_cast<char*>(KeychainService::service));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account.constData()));
    GList* items
        = secret_service_search_sync(s, attributeSchema(), attributes, SECRET_SEARCH_ALL, nullptr, nullptr);
    for (GList* node = items; node; node = node->next) {
        Item item;
        const QString path = QString::fromUtf8(g_dbus_proxy_get_object_path(G_DBUS_PROXY(node->data)));
        item.collection = path.left(path.lastIndexOf(u'/'));
        GHashTable* found = secret_item_get_attributes(SECRET_ITEM(node->data));
        GHashTableIter it;
        gpointer name = nullptr;
        gpointer value = nullptr;
        g_hash_table_iter_init(&it, found);
        while (g_hash_table_iter_next(&it, &name, &value))
            item.attributes.insert(
                QString::fromUtf8(static_cast<char*>(name)), QString::fromUtf8(static_cast<char*>(value)));
        g_hash_table_unref(found);
        result.append(item);
    }
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(s);
    return result;
}

QString StorageTestKeyring::defaultCollectionPath()
{
    SecretService* s = service();
    if (!s)
        return {};
    QString path;
    if (SecretCollection* c = defaultCollection(s)) {
        path = QString::fromUtf8(g_dbus_proxy_get_object_path(G_DBUS_PROXY(c)));
        g_object_unref(c);
    }
    g_object_unref(s);
    return path;
}

bool StorageTestKeyring::storeForeignItem(
    const QString& serviceName, const QString& account, const QString& value)
{
    const QByteArray s = serviceName.toUtf8();
    const QByteArray a = account.toUtf8();
    const QByteArray v = value.toUtf8();
    return secret_password_store_sync(attributeSchema(), SECRET_COLLECTION_DEFAULT, "foreign", v.constData(),
        nullptr, nullptr, "service", s.constData(), "account", a.constData(), nullptr);
}

bool StorageTestKeyring::removeAllItems()
{
    GError* error = nullptr;
    // Clearing also matches locked items; the tests unlock before they start over.
    secret_password_clear_sync(
        attributeSchema(), nullptr, &error, "service", KeychainService::service, nullptr);
    const bool cleared = error == nullptr;
    g_clear_error(&error);
    return cleared;
}

QHash<QString, QString> StorageTestKeyring::serviceItems()
{
    QHash<QString, QString> result;
    SecretService* s = service();
    if (!s)
        return result;
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(
        attributes, const_cast<char*>("service"), const_cast<char*>(KeychainService::service));
    GList* items = secret_service_search_sync(s, attributeSchema(), attributes,
        SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
        nullptr);
    for (GList* node = items; node; node = node->next) {
        GHashTable* found = secret_item_get_attributes(SECRET_ITEM(node->data));
        const QString key
            = QString::fromUtf8(static_cast<const char*>(g_hash_table_lookup(found, "account")));
        g_hash_table_unref(found);
        if (SecretValue* value = secret_item_get_secret(SECRET_ITEM(node->data))) {
            result.insert(key, QString::fromUtf8(secret_value_get_text(value)));
            secret_value_unref(value);
        }
    }
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(s);
    return result;
}

std::optional<QString> StorageTestKeyring::storedValue(const QString& key)
{
    const QByteArray account = key.toUtf8();
    gchar* value = secret_password_lookup_sync(attributeSchema(), nullptr, nullptr, "service",
        KeychainService::service, "account", account.constData(), nullptr);
    if (!value)
        return std::nullopt;
    const QString text = QString::fromUtf8(value);
    secret_password_free(value);
    return text;
}

bool StorageTestKeyring::store(const QString& key, const QString& value)
{
    return storeForeignItem(QString::fromLatin1(KeychainService::service), key, value);
}

bool StorageTestKeyring::lockDefaultCollection()
{
    SecretService* s = service();
    if (!s)
        return false;
    bool locked = false;
    if (SecretCollection* c = defaultCollection(s)) {
        GList objects { c, nullptr, nullptr };
        locked = secret_service_lock_sync(s, &objects, nullptr, nullptr, nullptr) == 1;
        g_object_unref(c);
    }
    g_object_unref(s);
    return locked;
}

bool StorageTestKeyring::unlockDefaultCollection()
{
    // No prompt can be shown here, so unlock the way the login session does: with the password
    // tests/support/isolated created the collection with, through gnome-keyring's own interface.
    SecretService* s = service();
    if (!s)
        return false;
    bool unlocked = false;
    if (SecretCollection* c = defaultCollection(s)) {
        SecretValue* password = secret_value_new("pw", 2, "text/plain");
        GVariant* secret = secret_service_encode_dbus_secret(s, password);
        secret_value_unref(password);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(g_dbus_proxy_get_connection(G_DBUS_PROXY(s)),
            g_dbus_proxy_get_name(G_DBUS_PROXY(s)), "/org/freedesktop/secrets",
            "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
            g_variant_new("(o@(oayays))", g_dbus_proxy_get_object_path(G_DBUS_PROXY(c)), secret), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        unlocked = reply != nullptr;
        if (reply)
            g_variant_unref(reply);
        g_clear_error(&error);
        // The proxy caches "Locked"; refresh it so libsecret sees the new state at once.
        secret_collection_refresh(c);
        g_object_unref(c);
    }
    g_object_unref(s);
    return unlocked;
}

struct StorageTestKeyring::CallMonitor::Counter
{
    QByteArray owner;
    std::atomic<int> calls = 0;
};

StorageTestKeyring::CallMonitor::CallMonitor()
{
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!address)
        return;
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address,
        GDBusConnectionFlags(
            G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    if (!connection)
        return;
    auto* counter = new Counter;
    if (GVariant* owner
        = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "GetNameOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
            G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr)) {
        const gchar* name = nullptr;
        g_variant_get(owner, "(&s)", &name);
        counter->owner = QByteArray(name);
        g_variant_unref(owner);
    }
    m_counter = counter;
    m_filter = g_dbus_connection_add_filter(
        connection, &CallMonitor::filter, counter, [](gpointer data) { delete static_cast<Counter*>(data); });
    const char* rules[] = { "type='method_call'", nullptr };
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus.Monitoring", "BecomeMonitor", g_variant_new("(^asu)", rules, 0u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply) {
        g_dbus_connection_remove_filter(connection, m_filter);
        g_object_unref(connection);
        m_counter = nullptr;
        return;
    }
    g_variant_unref(reply);
    m_connection = connection;
}

StorageTestKeyring::CallMonitor::~CallMonitor()
{
    if (!m_connection)
        return;
    g_dbus_connection_remove_filter(m_connection, m_filter);
    g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
    g_object_unref(m_connection);
}

void StorageTestKeyring::CallMonitor::settle() const
{
    if (!m_counter)
        return;
    // The session connection that libsecret shares: what it sent before reaches the bus first.
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!session)
        return;
    const int before = m_counter->calls;
    GVariant* reply = g_dbus_connection_call_sync(session, "org.freedesktop.secrets",
        "/org/freedesktop/secrets", "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (reply)
        g_variant_unref(reply);
    g_object_unref(session);
    QDeadlineTimer deadline(5000);
    while (m_counter->calls <= before && !deadline.hasExpired())
        QThread::yieldCurrentThread();
    --m_counter->calls;
}

int StorageTestKeyring::CallMonitor::calls() const
{
    settle();
    return m_counter ? m_counter->calls.load() : 0;
}

void StorageTestKeyring::CallMonitor::reset()
{
    settle();
    if (m_counter)
        m_counter->calls = 0;
}

// Runs on GDBus's own thread. A monitor must never answer, so every monitored call is dropped
// here instead of reaching GDBus's dispatch.
GDBusMessage* StorageTestKeyring::CallMonitor::filter(
    GDBusConnection*, GDBusMessage* message, int incoming, void* data)
{
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL)
        return message;
    auto* counter = static_cast<Counter*>(data);
    const gchar* destination = g_dbus_message_get_destination(message);
    if (destination
        && (qstrcmp(destination, "org.freedesktop.secrets") == 0
            || (!counter->owner.isEmpty() && counter->owner == destination)))
        ++counter->calls;
    g_object_unref(message);
    return nullptr;
}
