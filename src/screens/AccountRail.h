#pragma once

#include "core/AppError.h"
#include "records/Account.h"
#include "screens/RailColumn.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class AccountBadge;
class AccountDetailDialog;
class AccountsViewModel;
class DashedAddButton;
class InboxActions;
class QFrame;
class QScrollArea;
class QVBoxLayout;
class RailToolButton;
class ThemeManager;

// The first column of the window: a 56-wide rail of account badges with the dashed add circle
// under them, and at the bottom the inbox tool buttons, the light/dark toggle and the palette
// button. It selects, adds, edits and deletes accounts through the account list model, hosts
// the two account editor dialogs and opens the theme settings to its right.
class AccountRail : public QWidget
{
    Q_OBJECT

public:
    // The inbox tool buttons trigger the window's inbox actions.
    explicit AccountRail(AccountsViewModel& viewModel, ThemeManager& theme, InboxActions& inboxActions,
        QWidget* parent = nullptr);
    // On the shared theme manager.
    explicit AccountRail(AccountsViewModel& viewModel, InboxActions& inboxActions, QWidget* parent = nullptr);

    static constexpr int railWidth = 56;

    // The badges in the order of the model's accounts.
    QList<AccountBadge*> badges() const;
    DashedAddButton* addButton() const { return m_addButton; }
    RailToolButton* homeButton() const { return m_homeButton; }
    RailToolButton* reloadButton() const { return m_reloadButton; }
    RailToolButton* zoomInButton() const { return m_zoomInButton; }
    RailToolButton* zoomOutButton() const { return m_zoomOutButton; }
    RailToolButton* themeToggleButton() const { return m_themeToggleButton; }
    RailToolButton* paletteButton() const { return m_paletteButton; }
    QScrollArea* badgeScrollArea() const { return m_scrollArea; }

    // The open dialogs and popup, or null.
    AccountDetailDialog* addDialog() const;
    AccountDetailDialog* editDialog() const;
    QFrame* themePopup() const;

    QSize sizeHint() const override;

    // By Account::id, each the sum over the account's Pages as the caller counts it; an account
    // not in the hash has none. Badges made later get theirs too.
    void setUnreadCounts(const QHash<QUuid, int>& countsByAccountId);

public Q_SLOTS:
    // Opens the account dialog to add an account, or to edit one; nothing while it is open.
    void openAddDialog();
    void openEditDialog(const Account& account);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildTools(QVBoxLayout* layout, InboxActions& inboxActions);
    void rebuildBadges();
    void refreshSelection();
    void refreshThemeToggle();
    // Tells the user, once the keychain has answered, when a proxy password was not stored.
    void reportUnsavedPassword(QCoro::Task<Result<void>>&& saving);
    void openThemePopup();

    AccountsViewModel& m_viewModel;
    ThemeManager& m_theme;

    QScrollArea* m_scrollArea = nullptr;
    QVBoxLayout* m_badgeColumn = nullptr;
    QHash<QUuid, AccountBadge*> m_badges;
    QList<QUuid> m_order;
    QHash<QUuid, int> m_unreadCounts;
    // A child made before any badge, so it is deleted first and never sees a badge half gone.
    RovingFocus* m_badgeFocus = new RovingFocus(this, 1, Qt::TabFocus);
    DashedAddButton* m_addButton = nullptr;
    RailToolButton* m_homeButton = nullptr;
    RailToolButton* m_reloadButton = nullptr;
    RailToolButton* m_zoomInButton = nullptr;
    RailToolButton* m_zoomOutButton = nullptr;
    RailToolButton* m_themeToggleButton = nullptr;
    RailToolButton* m_paletteButton = nullptr;

    QPointer<AccountDetailDialog> m_addDialog;
    QPointer<AccountDetailDialog> m_editDialog;
    QPointer<QFrame> m_themePopup;
};
