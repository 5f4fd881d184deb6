#pragma once

#include "records/Account.h"
#include "storage/DataStore.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <optional>

// The state behind the account column: all accounts, the selected one, and the two flags that
// open the account editor. Every change of the list is handed to the store at once, so the
// store's account list always equals `accounts`. Proxy passwords are not in the list: they are
// read and written on their own, when the editor needs one or the user changes one. Main thread
// only.
class AccountsViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<Account> accounts READ accounts NOTIFY accountsChanged)
    Q_PROPERTY(std::optional<Account> selectedAccount READ selectedAccount NOTIFY selectedAccountChanged)

public:
    // Reads the stored accounts at once; nothing is selected.
    explicit AccountsViewModel(DataStore& store = DataStore::shared(), QObject* parent = nullptr);

    QList<Account> accounts() const { return m_accounts; }
    std::optional<Account> selectedAccount() const { return m_selectedAccount; }

    void loadAccounts();
    // Stores, lists and selects the account at once; the task ends when its password (if any)
    // is in the keychain, and fails when the keychain refused it (the account stays). A new
    // account has a browser session of its own unless told otherwise.
    QCoro::Task<Result<void>> addAccount(const QString& name, const QString& proxyHost, qint64 proxyPort,
        const QString& proxyUsername, const QString& proxyPassword, bool proxyEnabled,
        bool ownBrowserSession = true);
    // Replaces the stored account at once; `newPassword`, when given, replaces the stored proxy
    // password (an empty one removes it), and the task tells whether the keychain took it.
    QCoro::Task<Result<void>> updateAccount(
        const Account& account, std::optional<QString> newPassword = std::nullopt);
    void deleteAccount(const Account& account);
    // The stored proxy password of the account, empty when there is none.
    QCoro::Task<Result<QString>> proxyPassword(const Account& account);
    void selectAccount(const Account& account);

Q_SIGNALS:
    void accountsChanged();
    // Emitted when the selection is assigned a value that differs in presence or in any field;
    // observers that care only about the selected id compare ids themselves.
    void selectedAccountChanged();
    // The account and its Pages were removed from the store, which can still undo it.
    void accountDeleted(const Account& account);

private:
    void setAccounts(QList<Account> accounts);
    void setSelectedAccount(const std::optional<Account>& account);

    DataStore& m_store;
    QList<Account> m_accounts;
    std::optional<Account> m_selectedAccount;
};
