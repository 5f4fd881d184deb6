#pragma once

#include "records/Account.h"
#include "records/PageConfig.h"
#include "screens/RailColumn.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>
#include <optional>

class DashedAddButton;
class DataStore;
class PageBadge;
class PagesViewModel;
class QDialog;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;
class ThemeManager;

// The second column of the window: a 56-wide rail with one badge per Page of the shown
// account and a dashed add square under them; with no account, only a faint arrow pointing
// at the account rail. It selects and deletes Pages through the page list model and opens
// the add-page dialog (openAddDialog). The unread counts and which Pages are muted come from
// outside; the rail keeps them for the badges it makes later, and asks (muteRequested) rather
// than muting anything itself.
class PageRail : public QWidget
{
    Q_OBJECT

public:
    PageRail(PagesViewModel& viewModel, DataStore& store, ThemeManager& theme, QWidget* parent = nullptr);
    // On the shared data store and theme manager.
    explicit PageRail(PagesViewModel& viewModel, QWidget* parent = nullptr);

    static constexpr int railWidth = 56;

    // The account whose Pages the rail shows (the main window passes the selected account).
    std::optional<Account> account() const { return m_account; }
    void setAccount(const std::optional<Account>& account);

    QList<PageBadge*> badges() const;
    DashedAddButton* addButton() const { return m_addButton; }
    QWidget* noAccountArrow() const { return m_arrow; }
    QScrollArea* badgeScrollArea() const { return m_scrollArea; }
    // The open add-page dialog (an AddPageDialog, or an empty dialog with no account), or null.
    QDialog* addPageDialog() const;

    QSize sizeHint() const override;

    // By PageConfig::id; a Page not in the hash has none.
    void setUnreadCounts(const QHash<QUuid, int>& countsByPageRecordId);
    // By PageConfig::id: the Pages whose notifications are off.
    void setMutedPages(const QSet<QUuid>& pageRecordIds);

Q_SIGNALS:
    // The user picked "Tắt thông báo" (`muted` true) or "Bật thông báo" on a Page's badge.
    void muteRequested(const PageConfig& page, bool muted);

public Q_SLOTS:
    // Opens the add-page dialog (an empty one with no account); nothing while it is open.
    void openAddDialog();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildBadges();
    void refreshSelection();
    void refreshAccountState();
    void applyMarks(PageBadge& badge) const;

    PagesViewModel& m_viewModel;
    DataStore& m_store;
    ThemeManager& m_theme;
    std::optional<Account> m_account;

    QScrollArea* m_scrollArea = nullptr;
    QVBoxLayout* m_badgeColumn = nullptr;
    QHash<QUuid, PageBadge*> m_badges;
    QList<QUuid> m_order;
    QHash<QUuid, int> m_unreadCounts;
    QSet<QUuid> m_mutedPages;
    // A child made before any badge, so it is deleted first and never sees a badge half gone.
    RovingFocus* m_badgeFocus = new RovingFocus(this, 1, Qt::TabFocus);
    DashedAddButton* m_addButton = nullptr;
    QWidget* m_arrow = nullptr;
    QSpacerItem* m_gapAboveArrow = nullptr;
    QSpacerItem* m_gapBelowArrow = nullptr;
    QPointer<QDialog> m_dialog;
};
