#pragma once

#include "records/Account.h"

#include <QAbstractButton>

class ThemeManager;

// One account on the account rail: a 38 × 38 circle with the name's first letter, filled with
// the accent when selected and with its wash otherwise, and an orange dot while the account's
// proxy is on. The tooltip is the full name; the context menu edits or deletes the account.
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

    QSize sizeHint() const override;

    static constexpr auto editText = "Chỉnh sửa";
    static constexpr auto deleteText = "Xóa tài khoản";
    // The states in the accessible description.
    static constexpr auto selectedText = "đang chọn";
    static constexpr auto proxyText = "proxy đang bật";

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
    bool m_keyboardFocus = false;

    void refreshDescription();
};
