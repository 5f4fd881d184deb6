#include "storage/KeychainService.h"

#include "diagnostics/AppLogger.h"
#include "diagnostics/PrivateLibrary.h"
#include "storage/SecretServiceCalls.h"

#include <QStringDecoder>
#include <QStringEncoder>

using namespace Qt::StringLiterals;

namespace {

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

struct LoadedCalls
{
    const SecretServiceCalls* calls = nullptr;
    QString error;
};

// Opened once, by whichever thread makes the first keychain call (normally the data store's,
// while the window is being built); the others wait for it.
const LoadedCalls& loadedCalls()
{
    static const LoadedCalls loaded = [] {
        LoadedCalls result;
        const QByteArray path = PrivateLibrary::pathBeside(
            reinterpret_cast<const void*>(&loadedCalls), SecretServiceCalls::libraryName);
        const PrivateLibrary::Opened library = PrivateLibrary::open(path);
        using EntryPoint = const SecretServiceCalls* (*)();
        auto entry = reinterpret_cast<EntryPoint>(
            PrivateLibrary::symbol(library, SecretServiceCalls::entryPoint, &result.error));
        if (entry)
            result.calls = entry();
        else
            AppLogger::shared().log(u"KeychainService: Không tải được thư viện kho khoá: "_s + result.error,
                AppLogger::error);
        return result;
    }();
    return loaded;
}

const SecretServiceCalls* calls()
{
    return loadedCalls().calls;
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
    QString status = u"-1 (không tải được thư viện kho khoá)"_s;
    const bool stored = calls() && calls()->store(account, label, bytes, status);
    if (!stored)
        m_logger.log(u"KeychainService: Lỗi lưu key '"_s + key + u"': "_s + status, AppLogger::error);
    return stored;
}

std::optional<QString> KeychainService::load(const QString& key)
{
    ++m_loads;
    if (!calls())
        return std::nullopt;
    const std::optional<QByteArray> secret = calls()->lookup(key.toUtf8());
    if (!secret)
        return std::nullopt;
    return strictUtf8(*secret);
}

bool KeychainService::remove(const QString& key)
{
    ++m_removes;
    return calls() && calls()->clear(key.toUtf8());
}

std::optional<QHash<QString, QString>> KeychainService::loadAll()
{
    ++m_loadAlls;
    if (!calls())
        return std::nullopt;
    const std::optional<QHash<QString, QByteArray>> secrets = calls()->loadAll();
    if (!secrets)
        return std::nullopt;
    QHash<QString, QString> values;
    values.reserve(secrets->size());
    for (auto it = secrets->cbegin(); it != secrets->cend(); ++it) {
        if (auto text = strictUtf8(it.value()))
            values.insert(it.key(), *text);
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
