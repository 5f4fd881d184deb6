#pragma once

#include <QHash>
#include <QString>
#include <atomic>
#include <optional>

class AppLogger;

// Small secret texts, one per key, in the desktop's Secret Service (GNOME Keyring, KWallet,
// KeePassXC) through libsecret's synchronous calls. Items carry the attributes
// {service: "com.orlund.Tessaro", account: key} and live in the default collection.
// Safe to call from any thread; the only mutable state is the call counters.
class KeychainService
{
public:
    static constexpr auto service = "com.orlund.Tessaro";

    explicit KeychainService(AppLogger& logger);
    KeychainService();

    KeychainService(const KeychainService&) = delete;
    KeychainService& operator=(const KeychainService&) = delete;

    // Stores `value` under `key`, replacing any item there. False when the value is not
    // representable as UTF-8 or the store refused it (logged, without the value).
    bool save(const QString& key, const QString& value);
    // The value under `key`; none when there is none or it cannot be read.
    std::optional<QString> load(const QString& key);
    // True when the item was removed or there was none.
    bool remove(const QString& key);

    // Every item of the service, key -> value, in one search with the secrets loaded. None when
    // the store is unavailable or any matching item stays locked, so a caller never mistakes
    // "could not read" for "absent".
    std::optional<QHash<QString, QString>> loadAll();

    struct CallCounts
    {
        int save = 0;
        int load = 0;
        int remove = 0;
        int loadAll = 0;
        int total() const { return save + load + remove + loadAll; }
    };
    // Calls made through this instance, for figures and tests.
    CallCounts callCounts() const;
    void resetCallCounts();

private:
    AppLogger& m_logger;
    std::atomic<int> m_saves = 0;
    std::atomic<int> m_loads = 0;
    std::atomic<int> m_removes = 0;
    std::atomic<int> m_loadAlls = 0;
};
