#pragma once

#include <QHash>
#include <QList>
#include <QString>

class KeychainService;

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
bool removeAllItems(KeychainService& keychain);

bool lockDefaultCollection();
// Unlocks the login collection with the password tests/support/isolated created it with.
bool unlockDefaultCollection();
} // namespace StorageTestKeyring
