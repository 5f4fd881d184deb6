#pragma once

#include "records/Account.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class AppNotifications;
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
// at the account rail. It selects and deletes Pages through the page list model and presents
// the add-page sheet while the model's flag is set.
class PageListView : public QWidget
{
    Q_OBJECT

public:
    PageListView(PagesViewModel& viewModel, DataStore& store, ThemeManager& theme, AppNotifications& notifications,
        QWidget* parent = nullptr);
    // On the shared data store, theme manager and notification centre.
    explicit PageListView(PagesViewModel& viewModel, QWidget* parent = nullptr);

    static constexpr int railWidth = 56;

    // The account whose Pages the rail shows (the main window passes the selected account).
    std::optional<Account> account() const { return m_account; }
    void setAccount(const std::optional<Account>& account);

    QList<PageBadge*> badges() const;
    DashedAddButton* addButton() const { return m_addButton; }
    QWidget* noAccountArrow() const { return m_arrow; }
    QScrollArea* badgeScrollArea() const { return m_scrollArea; }
    // The open add-page sheet (an AddPageSheet, or an empty sheet with no account), or null.
    QDialog* addPageSheet() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildBadges();
    void refreshSelection();
    void refreshAccountState();
    void syncSheet();

    PagesViewModel& m_viewModel;
    DataStore& m_store;
    ThemeManager& m_theme;
    AppNotifications& m_notifications;
    std::optional<Account> m_account;

    QScrollArea* m_scrollArea = nullptr;
    QVBoxLayout* m_badgeColumn = nullptr;
    QHash<QUuid, PageBadge*> m_badges;
    QList<QUuid> m_order;
    DashedAddButton* m_addButton = nullptr;
    QWidget* m_arrow = nullptr;
    QSpacerItem* m_gapAboveArrow = nullptr;
    QSpacerItem* m_gapBelowArrow = nullptr;
    QPointer<QDialog> m_sheet;
};
