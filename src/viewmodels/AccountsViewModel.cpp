#include "viewmodels/AccountsViewModel.h"

#include "diagnostics/DeviceIdentity.h"

#include <QDateTime>
#include <QUuid>
#include <algorithm>

using namespace Qt::StringLiterals;

AccountsViewModel::AccountsViewModel(DataStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
{
    loadAccounts();
}

void AccountsViewModel::setAccounts(QList<Account> accounts)
{
    if (m_accounts == accounts)
        return;
    m_accounts = std::move(accounts);
    Q_EMIT accountsChanged();
}

void AccountsViewModel::setSelectedAccount(const std::optional<Account>& account)
{
    if (m_selectedAccount == account)
        return;
    m_selectedAccount = account;
    Q_EMIT selectedAccountChanged();
}

void AccountsViewModel::loadAccounts()
{
    setAccounts(m_store.loadAccounts());
    if (!m_selectedAccount)
        return;
    const QUuid id = m_selectedAccount->id;
    const auto it
        = std::find_if(m_accounts.cbegin(), m_accounts.cend(), [&](const Account& a) { return a.id == id; });
    setSelectedAccount(it == m_accounts.cend() ? std::nullopt : std::optional<Account>(*it));
}

QCoro::Task<Result<void>> AccountsViewModel::addAccount(const QString& name, const QString& proxyHost,
    qint64 proxyPort, const QString& proxyUsername, const QString& proxyPassword, bool proxyEnabled,
    bool ownBrowserSession)
{
    Account account;
    account.id = QUuid::createUuid();
    // Only a truly empty name gets the numbered default; spaces are the user's choice.
    account.name = name.isEmpty() ? u"Tài khoản "_s + QString::number(m_accounts.size() + 1) : name;
    account.proxyHost = proxyHost;
    account.proxyPort = proxyPort;
    account.proxyUsername = proxyUsername;
    account.proxyEnabled = proxyEnabled;
    account.ownBrowserSession = ownBrowserSession;
    account.deviceId = machineIdentifier();
    account.deviceName = DeviceIdentity::computerName();
    account.createdAt = QDateTime::currentDateTimeUtc();

    QList<Account> accounts = m_accounts;
    accounts.append(account);
    setAccounts(std::move(accounts));
    m_store.saveAccounts(m_accounts);
    setSelectedAccount(account);
    // Nothing to remove for a new account: an empty password makes no keychain call.
    if (proxyPassword.isEmpty())
        co_return Result<void>();
    co_return co_await m_store.setProxyPassword(account.id, proxyPassword);
}

QCoro::Task<Result<void>> AccountsViewModel::updateAccount(
    const Account& edited, std::optional<QString> newPassword)
{
    const auto found = std::find_if(
        m_accounts.cbegin(), m_accounts.cend(), [&](const Account& a) { return a.id == edited.id; });
    const qsizetype index = found == m_accounts.cend() ? -1 : found - m_accounts.cbegin();
    if (index < 0)
        co_return Result<void>();
    Account account = edited;
    account.proxyPassword.clear();
    QList<Account> accounts = m_accounts;
    accounts[index] = account;
    setAccounts(std::move(accounts));
    m_store.saveAccounts(m_accounts);
    if (m_selectedAccount && m_selectedAccount->id == account.id)
        setSelectedAccount(account);
    if (!newPassword)
        co_return Result<void>();
    co_return co_await m_store.setProxyPassword(account.id, *newPassword);
}

QCoro::Task<Result<QString>> AccountsViewModel::proxyPassword(const Account& account)
{
    return m_store.proxyPassword(account.id);
}

void AccountsViewModel::deleteAccount(const Account& account)
{
    QList<Account> accounts = m_accounts;
    accounts.removeIf([&](const Account& a) { return a.id == account.id; });
    setAccounts(std::move(accounts));
    m_store.deleteAccount(account.id);
    if (m_selectedAccount && m_selectedAccount->id == account.id)
        setSelectedAccount(m_accounts.isEmpty() ? std::nullopt : std::optional<Account>(m_accounts.first()));
    Q_EMIT accountDeleted(account);
}

void AccountsViewModel::selectAccount(const Account& account)
{
    setSelectedAccount(account);
}
