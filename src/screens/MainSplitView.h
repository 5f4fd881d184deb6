#pragma once

#include "records/Account.h"
#include "records/PageConfig.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <optional>

class AccountsViewModel;
class DataStore;
class InboxPane;
class PagesViewModel;
class QBoxLayout;
class QStackedWidget;

// The main screen: the account rail, the Page rail and the inbox area side by side, the footer
// bar underneath. Owns both view models for its lifetime and keeps the Page column on the
// selected account.
//
// The rails and the footer are places in the layout: each holds an empty widget named
// "accountSidebarPlace", "pageListPlace" and "footerBarPlace" until a screen is put there with
// setAccountSidebar(), setPageList() or setFooterBar(); the screens reach the models through
// accountsViewModel() and pagesViewModel().
class MainSplitView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int minimumWidth = 900;
    static constexpr int minimumHeight = 560;
    static constexpr int inboxMinimumWidth = 600;

    static constexpr auto emptyStateTitle = "Chọn một Page để mở hộp thư";
    static constexpr auto emptyStateSubtitle = "Hộp thư sẽ hiển thị trực tiếp từ Facebook";

    explicit MainSplitView(QWidget* parent = nullptr);
    explicit MainSplitView(DataStore& store, QWidget* parent = nullptr);
    ~MainSplitView() override;

    AccountsViewModel& accountsViewModel() const { return *m_accountsVM; }
    PagesViewModel& pagesViewModel() const { return *m_pagesVM; }

    // Put a screen into its place; the view takes ownership and drops what was there.
    void setAccountSidebar(QWidget* sidebar);
    void setPageList(QWidget* pageList);
    void setFooterBar(QWidget* footerBar);

    QWidget* accountSidebar() const { return m_accountSidebar; }
    QWidget* pageList() const { return m_pageList; }
    QWidget* footerBar() const { return m_footerBar; }

    // The pane the inbox area shows now: the empty state, or the selected Page's inbox.
    QWidget* emptyState() const { return m_emptyState; }
    InboxPane* inboxContainer() const;
    bool isShowingInbox() const;

private:
    void buildLayout();
    QWidget* makePlace(const QString& objectName, QBoxLayout& layout);
    void replacePlace(QPointer<QWidget>& place, QWidget* screen);
    void followSelectedAccount();
    void showSelectedPage();

    AccountsViewModel* m_accountsVM = nullptr;
    PagesViewModel* m_pagesVM = nullptr;
    std::optional<QUuid> m_shownAccountId;

    QPointer<QWidget> m_accountSidebar;
    QPointer<QWidget> m_pageList;
    QPointer<QWidget> m_footerBar;
    QBoxLayout* m_column = nullptr;
    QBoxLayout* m_row = nullptr;
    QStackedWidget* m_inboxArea = nullptr;
    QWidget* m_emptyState = nullptr;
    QPointer<InboxPane> m_inbox;
};
