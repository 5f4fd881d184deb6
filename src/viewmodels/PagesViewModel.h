#pragma once

#include "graph/MetaGraphClient.h"
#include "graph/MetaGraphTimeouts.h"
#include "records/Account.h"
#include "records/PageConfig.h"
#include "storage/DataStore.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

// The state behind the Page column: the Pages of the account shown last, the selected Page,
// and the state of a token check. Every change of `pages` is written to the store at once.
// Picture downloads run as independent tasks that nobody awaits or cancels; they read the
// tokens and the proxy password they need from the keychain first. Main thread only.
class PagesViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<PageConfig> pages READ pages NOTIFY pagesChanged)
    Q_PROPERTY(std::optional<PageConfig> selectedPage READ selectedPage NOTIFY selectedPageChanged)
    Q_PROPERTY(bool isVerifying READ isVerifying NOTIFY isVerifyingChanged)
    Q_PROPERTY(std::optional<QString> verifyError READ verifyError NOTIFY verifyErrorChanged)

public:
    // Every Graph client it makes (and the add-page dialog's, see graphTimeouts) gives up after
    // `graphTimeouts`.
    explicit PagesViewModel(DataStore& store = DataStore::shared(), QObject* parent = nullptr,
        MetaGraphTimeouts graphTimeouts = {});

    QList<PageConfig> pages() const { return m_pages; }
    std::optional<PageConfig> selectedPage() const { return m_selectedPage; }

    bool isVerifying() const { return m_isVerifying; }
    std::optional<QString> verifyError() const { return m_verifyError; }
    std::optional<QUuid> currentAccountId() const { return m_currentAccountId; }
    MetaGraphTimeouts graphTimeouts() const { return m_graphTimeouts; }

    // Shows the account's Pages and starts a download for every picture not cached yet.
    void loadPages(const QUuid& accountId);
    void clearPages();
    // Checks the token, refuses a Page the shown account already has, stores and selects the
    // new entry. Never fails towards the caller: verifyError tells the outcome.
    QCoro::Task<> addPage(QString token, Account account);
    // Adds each Page with its own Page token, in the list's order, the way addPage adds one; a
    // Page that fails is skipped and the others are still added. The first Page added becomes
    // the selected one. verifyError names the Pages not added, with why; none when all were.
    QCoro::Task<> addPages(QList<MetaGraphClient::ResolvedPage> pages, Account account);
    void deletePage(const PageConfig& page);
    // Marks the stored Page (of any account) as connected or not, as the Graph API last took its
    // token; the list and the selection follow when it is shown.
    void setConnected(const QUuid& pageRecordId, bool connected);
    void selectPage(const PageConfig& page);
    // The account as Graph requests need it: with its proxy password when its proxy has one.
    QCoro::Task<Result<Account>> accountForRequests(Account account);

Q_SIGNALS:
    void pagesChanged();
    void selectedPageChanged();
    void isVerifyingChanged();
    void verifyErrorChanged();
    // A change announced without a property change: a Page picture has been stored.
    void changed();
    // The Page was removed from the store, which can still undo it.
    void pageDeleted(const PageConfig& page);

private:
    // What adding one Page came to: the stored entry, or why not.
    struct AddOutcome
    {
        std::optional<PageConfig> added;
        std::optional<QString> error;
        bool duplicate = false;
    };
    // Checks `token`, refuses a Page the shown account already has, stores the token and the
    // entry and starts its picture download; the selection and the check state are the caller's.
    QCoro::Task<AddOutcome> addOne(QString token, Account requester, QUuid accountId);

    void setPages(QList<PageConfig> pages);
    void setSelectedPage(const std::optional<PageConfig>& page);
    void setIsVerifying(bool verifying);
    void setVerifyError(const std::optional<QString>& error);
    void savePagesGlobal();

    // These run to their end on their own; they hold only a weak reference to the model, so a
    // download outliving the model (or the account it was started for) still stores its picture.
    static QCoro::Task<> downloadMissingPictures(DataStore* store, QList<PageConfig> pages,
        std::optional<Account> account, MetaGraphTimeouts timeouts, QPointer<PagesViewModel> model);
    static QCoro::Task<> downloadPicture(std::shared_ptr<MetaGraphClient> client, DataStore* store,
        QString id, QString failurePrefix, QPointer<PagesViewModel> model);

    DataStore& m_store;
    MetaGraphTimeouts m_graphTimeouts;
    QList<PageConfig> m_pages;
    std::optional<PageConfig> m_selectedPage;
    bool m_isVerifying = false;
    std::optional<QString> m_verifyError;
    std::optional<QUuid> m_currentAccountId;
};
