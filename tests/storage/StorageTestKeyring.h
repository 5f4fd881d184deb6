#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <optional>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMessage GDBusMessage;

// Direct access to the private session's Secret Service, for checks that the service under
// test does not offer (item attributes, locking) and for clean slates between tests.
namespace StorageTestKeyring {
struct Item
{
    QString collection;
    QHash<QString, QString> attributes;
};

// Every item carrying service "com.orlund.Tessaro" and account `key`.
QList<Item> itemsFor(const QString& key);
QString defaultCollectionPath();
bool storeForeignItem(const QString& service, const QString& account, const QString& value);
// Removes every item of the service under test.
bool removeAllItems();
// Every item of the service under test, key -> value.
QHash<QString, QString> serviceItems();
// Direct reads and writes, as another program (or an earlier run) would make them.
std::optional<QString> storedValue(const QString& key);
bool store(const QString& key, const QString& value);

bool lockDefaultCollection();
// Unlocks the login collection with the password tests/support/isolated created it with.
bool unlockDefaultCollection();

// Counts the method calls that reach the Secret Service on the session bus, from any process,
// through a bus monitor of its own (so the process under test needs no counter of its own).
class CallMonitor
{
public:
    CallMonitor();
    ~CallMonitor();
    CallMonitor(const CallMonitor&) = delete;
    CallMonitor& operator=(const CallMonitor&) = delete;

    bool isMonitoring() const { return m_connection != nullptr; }
    // Calls seen since the monitor started or was last reset, counted once every call sent
    // before this one has reached the monitor: a probe call goes out on this process's session
    // connection after them, and is waited for (and not counted). Calls of other processes
    // are seen when they were sent before this process's probe reached the bus.
    int calls() const;
    void reset();

private:
    struct Counter;
    void settle() const;
    static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, int incoming, void* counter);

    GDBusConnection* m_connection = nullptr;
    // Owned by the connection's filter, which may still run on GDBus's thread while it is removed.
    Counter* m_counter = nullptr;
    unsigned m_filter = 0;
};
} // namespace StorageTestKeyring
