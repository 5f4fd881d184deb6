#pragma once

#include "core/AppError.h"

#include <QCoroTask>
#include <QString>
#include <optional>

// Small secret texts, one per key, in the desktop's Secret Service (GNOME Keyring, KWallet,
// KeePassXC) through libsecret's asynchronous calls. Items carry the attributes
// {service: "com.orlund.Tessaro", account: key} and live in the default collection.
//
// Every operation returns at once and resumes on the calling thread's GLib main context, which
// Qt's event dispatcher runs on the GUI thread. A locked item or collection is never unlocked
// while a caller waits: the operation fails at once with `locked`, and the desktop is asked to
// unlock it; its prompt may stay open as long as the user likes, and the next operation after
// unlocking succeeds.
class KeychainService
{
public:
    static constexpr auto service = "com.orlund.Tessaro";
    static constexpr auto errorDomain = "Keychain";
    enum ErrorCode {
        unavailable = 1, // no Secret Service on the session bus, or it failed to answer
        locked = 2,
        failed = 3, // the service refused the operation
    };

    KeychainService();

    KeychainService(const KeychainService&) = delete;
    KeychainService& operator=(const KeychainService&) = delete;

    // The value under `key`; none when there is no item (or its bytes are not UTF-8 text).
    QCoro::Task<Result<std::optional<QString>>> load(QString key);
    // Stores `value` under `key`, replacing any item there. A failure is logged, without the value.
    QCoro::Task<Result<void>> save(QString key, QString value);
    // Removes the item under `key`; succeeds when there was none.
    QCoro::Task<Result<void>> remove(QString key);

    // The message a user sees for a locked store, also inside longer messages of other layers.
    static QString lockedMessage();
};
