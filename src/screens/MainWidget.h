#pragma once

#include "inbox/InboxPane.h"
#include "records/Account.h"
#include "records/PageConfig.h"

#include <QCoroTask>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <optional>

class AccountsViewModel;
class DataNotices;
class DataStore;
class InboxActions;
class InboxPane;
class PagesViewModel;
class QStackedWidget;

// The main screen: the notices about the user's data on top, the account rail, the Page rail and
// the inbox area side by side, the footer bar underneath. Owns both view models for its lifetime and keeps
// the Page column on the selected account. Owns the inbox actions, which reach the inbox pane it shows, and
// Ctrl+1 to Ctrl+9, which select the selected account's Pages in the Page rail's order. Keeps the
// selected account and Page for the next run, and selects them again then.
class MainWidget : public QWidget
{
    Q_OBJECT

public:
    // Small enough for half of a 1366×768 screen, and for all of it at a scale of 2 (683 × 384
    // with the menu bar): the two rails (56 + 1 + 56 + 1) and the inbox.
    static constexpr int minimumWidth = 640;
    static constexpr int minimumHeight = 340;
    static constexpr int inboxMinimumWidth = 520;

    // The application's settings keep the ids (never a token) of the last selection.
    static constexpr auto selectedAccountKey = "selection/account";
    static constexpr auto selectedPageKey = "selection/page";

    static constexpr auto emptyStateTitle = "Chọn một Page để mở hộp thư";
    static constexpr auto emptyStateSubtitle = "Hộp thư sẽ hiển thị trực tiếp từ Facebook";

    explicit MainWidget(QWidget* parent = nullptr);
    explicit MainWidget(DataStore& store, QWidget* parent = nullptr);
    ~MainWidget() override;

    static constexpr int pageShortcutCount = 9;

    AccountsViewModel& accountsViewModel() const { return *m_accountsVM; }
    PagesViewModel& pagesViewModel() const { return *m_pagesVM; }
    InboxActions& inboxActions() const { return *m_inboxActions; }

    QWidget* accountRail() const { return m_accountRail; }
    QWidget* pageRail() const { return m_pageRail; }
    QWidget* footerBar() const { return m_footerBar; }
    DataNotices& dataNotices() const { return *m_notices; }

    // The pane the inbox area shows now: the empty state, or the selected Page's inbox.
    QWidget* emptyState() const { return m_emptyState; }
    InboxPane* inboxContainer() const;
    bool isShowingInbox() const;

    // Selects the Page that was selected when the program last ended, as a click on it does, if
    // it is still among the selected account's Pages and nothing else was selected meanwhile.
    // Once, after the window's first frame: its inbox loads the web engine. The account itself
    // is selected again at construction.
    void reopenLastPage();

    // Deletes the browser data of accounts that are gone but whose deletion never became final
    // (the program ended first).
    void removeLeftoverSessions() const;

private:
    void followSelectedAccount();
    void selectLastAccount();
    void rememberSelection() const;
    QCoro::Task<> showSelectedPage();
    void addPageShortcuts();
    void selectPageAt(int index);
    void offerUndo(const QString& what);
    // The browser session of the page's account, its own (the account id) or the shared one,
    // with the account's proxy, its password read from the credential store.
    QCoro::Task<InboxSession> sessionOf(PageConfig page);
    void followSessionOfShownPage();
    // Deletes the browser session of an account whose deletion has become final.
    void removeFinalSession();
    QCoro::Task<> undoLastDeletion();

    DataStore& m_store;
    AccountsViewModel* m_accountsVM = nullptr;
    PagesViewModel* m_pagesVM = nullptr;
    InboxActions* m_inboxActions = nullptr;
    std::optional<QUuid> m_shownAccountId;
    // The Page selected at the last end, until reopenLastPage() has looked at it.
    std::optional<QUuid> m_lastPageId;
    // Numbers the showings of the selected Page: only the last one may show its session, once
    // the proxy's password has been read.
    quint64 m_showing = 0;
    bool m_awaitingSession = false;
    // The session of a deleted account, kept while its deletion can be undone.
    QString m_sessionOfDeletedAccount;

    QWidget* m_accountRail = nullptr;
    QWidget* m_pageRail = nullptr;
    QWidget* m_footerBar = nullptr;
    DataNotices* m_notices = nullptr;
    QStackedWidget* m_inboxArea = nullptr;
    QWidget* m_emptyState = nullptr;
    QPointer<InboxPane> m_inbox;
};
