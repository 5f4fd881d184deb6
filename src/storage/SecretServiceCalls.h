#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

// The calls KeychainService makes of the desktop's Secret Service, in bytes. They are made
// through libsecret in a library of their own (libtessaro_keyring.so), opened at the first
// keychain call, so that the process does not load libsecret and GIO at start.
class SecretServiceCalls
{
public:
    static constexpr auto service = "com.orlund.Tessaro";
    static constexpr auto libraryName = "libtessaro_keyring.so";
    // extern "C" const SecretServiceCalls* tessaroSecretServiceCalls(): the library's entry point.
    static constexpr auto entryPoint = "tessaroSecretServiceCalls";

    virtual ~SecretServiceCalls() = default;

    // Stores `secret` under `account`, replacing the item there; false with the service's
    // reason in `error`.
    virtual bool store(const QByteArray& account, const QByteArray& label, const QByteArray& secret,
        QString& error) const = 0;
    // The secret under `account`; none when there is none or it cannot be read.
    virtual std::optional<QByteArray> lookup(const QByteArray& account) const = 0;
    // True when the item was removed or there was none.
    virtual bool clear(const QByteArray& account) const = 0;
    // Every item of the service, its "account" attribute -> its secret. None when the service
    // is unavailable or an item stays locked.
    virtual std::optional<QHash<QString, QByteArray>> loadAll() const = 0;
};
