// Saves both lists in a loop, with sizes that change every round, until it is killed. Prints
// "ready" once started and "round <n>" after each round.
#include "storage/DataStore.h"
#include "storage/KeychainService.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    KeychainService keychain;
    DataStore store(QString::fromLocal8Bit(argv[1]), keychain);
    std::puts("ready");
    std::fflush(stdout);

    auto* random = QRandomGenerator::global();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int round = 0;; ++round) {
        QList<Account> accounts;
        const int accountCount = 1 + random->bounded(300);
        for (int i = 0; i < accountCount; ++i) {
            Account a;
            a.id = QUuid::createUuid();
            a.name = u"Tài khoản "_s + QString::number(round) + u'-' + QString::number(i);
            a.createdAt = now;
            accounts.append(a);
        }
        store.saveAccounts(accounts);

        QList<PageConfig> pages;
        const int pageCount = random->bounded(3000);
        for (int i = 0; i < pageCount; ++i) {
            PageConfig p;
            p.id = QUuid::createUuid();
            p.accountId = accounts[i % accountCount].id;
            p.pageId = QString::number(100000000000000 + i);
            p.pageName = u"Trang "_s + QString::number(i);
            p.createdAt = now;
            pages.append(p);
        }
        store.savePages(pages);
        std::printf("round %d\n", round);
        std::fflush(stdout);
    }
}
