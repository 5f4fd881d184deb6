#pragma once

#include "core/AppError.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

class AccountBadge;
class AccountDetailSheet;
class AccountsViewModel;
class AppNotifications;
class DashedAddButton;
class QFrame;
class QScrollArea;
class QVBoxLayout;
class RailToolButton;
class ThemeManager;

// The first column of the window: a 56-wide rail of account badges with the dashed add circle
// under them, and at the bottom the inbox tool buttons, the light/dark toggle and the palette
// button. It selects, adds, edits and deletes accounts through the account list model, hosts
// the two account editor sheets and opens the theme settings to its right.
class AccountSidebar : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool showThemePopover READ showThemePopover NOTIFY showThemePopoverChanged)

public:
    explicit AccountSidebar(AccountsViewModel& viewModel, ThemeManager& theme, AppNotifications& notifications,
        QWidget* parent = nullptr);
    // On the shared theme manager and notification centre.
    explicit AccountSidebar(AccountsViewModel& viewModel, QWidget* parent = nullptr);

    static constexpr int railWidth = 56;

    bool showThemePopover() const { return m_showThemePopover; }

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

    // The open sheets and popover, or null.
    AccountDetailSheet* addSheet() const;
    AccountDetailSheet* editSheet() const;
    QFrame* themePopover() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void showThemePopoverChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildTools(QVBoxLayout* layout);
    void rebuildBadges();
    void refreshSelection();
    void refreshThemeToggle();
    void syncAddSheet();
    void syncEditSheet();
    // Tells the user, once the keychain has answered, when a proxy password was not stored.
    void reportUnsavedPassword(QCoro::Task<Result<void>>&& saving);
    void openThemePopover();

    AccountsViewModel& m_viewModel;
    ThemeManager& m_theme;
    AppNotifications& m_notifications;

    QScrollArea* m_scrollArea = nullptr;
    QVBoxLayout* m_badgeColumn = nullptr;
    QHash<QUuid, AccountBadge*> m_badges;
    QList<QUuid> m_order;
    DashedAddButton* m_addButton = nullptr;
    RailToolButton* m_homeButton = nullptr;
    RailToolButton* m_reloadButton = nullptr;
    RailToolButton* m_zoomInButton = nullptr;
    RailToolButton* m_zoomOutButton = nullptr;
    RailToolButton* m_themeToggleButton = nullptr;
    RailToolButton* m_paletteButton = nullptr;

    QPointer<AccountDetailSheet> m_addSheet;
    QPointer<AccountDetailSheet> m_editSheet;
    QPointer<QFrame> m_themePopover;
    bool m_showThemePopover = false;
};
