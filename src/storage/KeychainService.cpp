#include "storage/KeychainService.h"

#include "diagnostics/LogCategories.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <coroutine>
#include <functional>
#include <libsecret/secret.h>
#include <memory>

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

template <typename T> struct ObjectDeleter
{
    void operator()(T* object) const { g_object_unref(object); }
};
template <typename T> using Object = std::unique_ptr<T, ObjectDeleter<T>>;
// Results of tasks hold these wrapped: a bare smart pointer inside std::expected trips
// libstdc++ 12's comparison operators when QCoro compares its coroutine handles.
struct Service
{
    std::shared_ptr<SecretService> object;
    SecretService* get() const { return object.get(); }
};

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

struct ItemListDeleter
{
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
struct ItemList
{
    std::shared_ptr<GList> list;
    GList* get() const { return list.get(); }
};

struct ErrorHolder
{
    GError* error = nullptr;
    ~ErrorHolder() { g_clear_error(&error); }
    GError** out() { return &error; }
    QString text() const
    {
        return error ? QString::number(error->code) + u" ("_s + QString::fromUtf8(error->message) + u')'
                     : u"-1 (không rõ lỗi)"_s;
    }
};

// One GIO asynchronous call awaited by a coroutine. GIO never calls back from inside the call
// that starts the work, so the coroutine is always suspended when the callback resumes it.
class GioCall
{
public:
    using Start = std::function<void(GAsyncReadyCallback, gpointer)>;

    explicit GioCall(Start start)
        : m_start(std::move(start))
    {
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_handle = handle;
        m_start(&GioCall::finished, this);
    }
    // Valid only until the coroutine suspends again: the caller finishes the call at once.
    GAsyncResult* await_resume() const noexcept { return m_result; }

private:
    static void finished(GObject*, GAsyncResult* result, gpointer self)
    {
        auto* call = static_cast<GioCall*>(self);
        call->m_result = result;
        call->m_handle.resume();
    }

    Start m_start;
    std::coroutine_handle<> m_handle;
    GAsyncResult* m_result = nullptr;
};

AppError keychainError(KeychainService::ErrorCode code, const QString& detail = {})
{
    QString message;
    switch (code) {
    case KeychainService::locked:
        message = KeychainService::lockedMessage();
        break;
    case KeychainService::unavailable:
        message = u"Không kết nối được kho mật khẩu của hệ thống: "_s + detail;
        break;
    case KeychainService::failed:
        message = u"Kho mật khẩu của hệ thống từ chối thao tác: "_s + detail;
        break;
    }
    return AppError { QString::fromLatin1(KeychainService::errorDomain), code, message };
}

// Attribute tables copy nothing: the byte array must outlive the table's use.
HashTable attributesFor(const QByteArray& account)
{
    HashTable table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(
        table.get(), const_cast<char*>("service"), const_cast<char*>(KeychainService::service));
    g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account.constData()));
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

// libsecret keeps one service object per process, with its session, once the first call made it.
QCoro::Task<Result<Service>> connectService()
{
    GAsyncResult* result = co_await GioCall([](GAsyncReadyCallback done, gpointer data) {
        secret_service_get(SECRET_SERVICE_OPEN_SESSION, nullptr, done, data);
    });
    ErrorHolder error;
    SecretService* service = secret_service_get_finish(result, error.out());
    if (!service)
        co_return std::unexpected(keychainError(KeychainService::unavailable, error.text()));
    co_return Service { std::shared_ptr<SecretService>(service, ObjectDeleter<SecretService>()) };
}

bool unlockRequested = false;

// Asks the desktop to unlock `object`, without anyone waiting: the prompt it shows may stay open
// for as long as the user likes. One request at a time.
void requestUnlock(SecretService* service, gpointer object)
{
    if (unlockRequested)
        return;
    unlockRequested = true;
    GList objects { object, nullptr, nullptr };
    secret_service_unlock(
        service, &objects, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            secret_service_unlock_finish(SECRET_SERVICE(source), result, nullptr, nullptr);
            unlockRequested = false;
        },
        nullptr);
}

// The items under `account`, locked ones included; none of them is unlocked on the way.
QCoro::Task<Result<ItemList>> findItems(SecretService* service, const QByteArray& account, bool withSecrets)
{
    const HashTable attributes = attributesFor(account);
    const auto flags = SecretSearchFlags(SECRET_SEARCH_ALL | (withSecrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
    GAsyncResult* result = co_await GioCall([&](GAsyncReadyCallback done, gpointer data) {
        secret_service_search(service, schema(), attributes.get(), flags, nullptr, done, data);
    });
    ErrorHolder error;
    GList* items = secret_service_search_finish(service, result, error.out());
    if (error.error)
        co_return std::unexpected(keychainError(KeychainService::unavailable, error.text()));
    co_return ItemList { std::shared_ptr<GList>(items, ItemListDeleter()) };
}

SecretItem* firstLocked(GList* items)
{
    for (GList* node = items; node; node = node->next) {
        if (secret_item_get_locked(SECRET_ITEM(node->data)))
            return SECRET_ITEM(node->data);
    }
    return nullptr;
}

} // namespace

KeychainService::KeychainService() = default;

QString KeychainService::lockedMessage()
{
    return u"Kho mật khẩu của hệ thống đang khóa. Hãy mở khóa rồi thử lại."_s;
}

QCoro::Task<Result<std::optional<QString>>> KeychainService::load(QString key)
{
    const QByteArray account = key.toUtf8();
    auto connection = co_await connectService();
    if (!connection)
        co_return std::unexpected(connection.error());
    auto items = co_await findItems(connection->get(), account, true);
    if (!items)
        co_return std::unexpected(items.error());
    for (GList* node = items->get(); node; node = node->next) {
        if (Value secret { secret_item_get_secret(SECRET_ITEM(node->data)) }) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(secret.get(), &length);
            co_return strictUtf8(bytes, length);
        }
    }
    if (SecretItem* lockedItem = firstLocked(items->get())) {
        requestUnlock(connection->get(), lockedItem);
        co_return std::unexpected(keychainError(KeychainService::locked));
    }
    co_return std::optional<QString>();
}

QCoro::Task<Result<void>> KeychainService::save(QString key, QString value)
{
    const auto fail = [&](const AppError& error) -> Result<void> {
        qCCritical(lcStorage).noquote()
            << u"KeychainService: Lỗi lưu key '"_s + key + u"': "_s + error.message;
        return std::unexpected(error);
    };

    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const QByteArray bytes = encoder.encode(value);
    if (encoder.hasError())
        co_return fail(keychainError(failed, u"giá trị không phải văn bản UTF-8"_s));

    auto connection = co_await connectService();
    if (!connection)
        co_return fail(connection.error());

    // Storing into a locked collection would wait for its unlock prompt; ask for the unlock
    // and fail now instead.
    GAsyncResult* found = co_await GioCall([&](GAsyncReadyCallback done, gpointer data) {
        secret_collection_for_alias(
            connection->get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, done, data);
    });
    ErrorHolder aliasError;
    Object<SecretCollection> collection(secret_collection_for_alias_finish(found, aliasError.out()));
    if (aliasError.error)
        co_return fail(keychainError(unavailable, aliasError.text()));
    if (collection && secret_collection_get_locked(collection.get())) {
        requestUnlock(connection->get(), collection.get());
        co_return fail(keychainError(locked));
    }

    const QByteArray account = key.toUtf8();
    const QByteArray label = "Tessaro: " + account;
    const HashTable attributes = attributesFor(account);
    const Value secret(secret_value_new(bytes.constData(), bytes.size(), "text/plain"));
    // Storing replaces the item carrying the same attributes in place, so the key is never
    // left without an item between a removal and an addition.
    GAsyncResult* stored = co_await GioCall([&](GAsyncReadyCallback done, gpointer data) {
        secret_service_store(connection->get(), schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
            label.constData(), secret.get(), nullptr, done, data);
    });
    ErrorHolder error;
    if (!secret_service_store_finish(connection->get(), stored, error.out()))
        co_return fail(keychainError(failed, error.text()));
    co_return Result<void>();
}

QCoro::Task<Result<void>> KeychainService::remove(QString key)
{
    const QByteArray account = key.toUtf8();
    auto connection = co_await connectService();
    if (!connection)
        co_return std::unexpected(connection.error());
    auto items = co_await findItems(connection->get(), account, false);
    if (!items)
        co_return std::unexpected(items.error());
    if (SecretItem* lockedItem = firstLocked(items->get())) {
        requestUnlock(connection->get(), lockedItem);
        co_return std::unexpected(keychainError(KeychainService::locked));
    }
    for (GList* node = items->get(); node; node = node->next) {
        SecretItem* item = SECRET_ITEM(node->data);
        GAsyncResult* deleted = co_await GioCall(
            [&](GAsyncReadyCallback done, gpointer data) { secret_item_delete(item, nullptr, done, data); });
        ErrorHolder error;
        if (!secret_item_delete_finish(item, deleted, error.out()))
            co_return std::unexpected(keychainError(failed, error.text()));
    }
    co_return Result<void>();
}
