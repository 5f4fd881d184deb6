#pragma once

#include "storage/DataStore.h"

#include <QCoroTask>
#include <QTest>

// Records saved the way the application stores them: the lists in the files, and every secret
// a record carries in the keychain, each written and awaited before the call returns.
namespace StoredSecrets {

inline void saveAccounts(DataStore& store, const QList<Account>& accounts)
{
    store.saveAccounts(accounts);
    for (const Account& account : accounts) {
        if (!account.proxyPassword.isEmpty())
            QVERIFY(QCoro::waitFor(store.setProxyPassword(account.id, account.proxyPassword)));
    }
}

inline void savePages(DataStore& store, const QList<PageConfig>& pages)
{
    store.savePages(pages);
    for (const PageConfig& page : pages) {
        if (!page.pageToken.isEmpty())
            QVERIFY(QCoro::waitFor(store.setPageToken(page.id, page.pageToken)));
    }
}

// The token stored for `page`, or a text that says why there is none.
inline QString token(DataStore& store, const PageConfig& page)
{
    const Result<QString> token = QCoro::waitFor(store.pageToken(page.id));
    return token ? *token : QStringLiteral("<keychain error: ") + token.error().message + QStringLiteral(">");
}

inline QString proxyPassword(DataStore& store, const Account& account)
{
    const Result<QString> password = QCoro::waitFor(store.proxyPassword(account.id));
    return password ? *password
                    : QStringLiteral("<keychain error: ") + password.error().message + QStringLiteral(">");
}

} // namespace StoredSecrets
