#pragma once

#include "records/Account.h"

#include <QAbstractButton>

class ThemeManager;
class UnreadBubble;

// One account on the account rail: a 38 × 38 circle with the name's first letter, filled with
// the accent when selected and with its wash otherwise, and an orange dot while the account's
// proxy is on, and the unread count of its Pages on the upper right. The tooltip is the full
// name; the context menu edits or deletes the account.
// The selection is the button's checked state, so screen readers hear it; a dashed outline in
// the text colour shows the keyboard focus.
class AccountBadge : public QAbstractButton
{
    Q_OBJECT

public:
    AccountBadge(const Account& account, ThemeManager& theme, QWidget* parent = nullptr);

    Account account() const { return m_account; }
    void setAccount(const Account& account);

    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected);

    QString letter() const;
    bool showsProxyDot() const { return m_account.proxyEnabled; }
    // Unread conversations, shown in the bubble when above 0.
    void setUnreadCount(int count);
    UnreadBubble* unreadBubble() const { return m_bubble; }

    QSize sizeHint() const override;

    // The circle sits in the middle of a 44 × 44 widget, so the unread bubble can reach past
    // its edge, clear of the letter.
    static constexpr int outerSize = 44;
    static constexpr int circleSize = 38;

    static constexpr auto editText = "Chỉnh sửa";
    static constexpr auto deleteText = "Xóa tài khoản";
    // The states in the accessible description.
    static constexpr auto selectedText = "đang chọn";
    static constexpr auto proxyText = "proxy đang bật";
    // After the exact count: "3 cuộc trò chuyện chưa đọc".
    static constexpr auto unreadText = "cuộc trò chuyện chưa đọc";

Q_SIGNALS:
    void editRequested(const Account& account);
    void deleteRequested(const Account& account);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    // The selection mirrors the account list; a click only asks it to change.
    void nextCheckState() override { }
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    Account m_account;
    ThemeManager& m_theme;
    UnreadBubble* m_bubble;
    bool m_keyboardFocus = false;

    void refreshDescription();
};
