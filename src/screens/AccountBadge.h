#pragma once

#include "records/Account.h"

#include <QAbstractButton>

class ThemeManager;

// One account on the account rail: a 38 × 38 circle with the name's first letter, filled with
// the accent when selected and with its wash otherwise, and an orange dot while the account's
// proxy is on. The tooltip is the full name; the context menu edits or deletes the account.
class AccountBadge : public QAbstractButton
{
    Q_OBJECT

public:
    AccountBadge(const Account& account, ThemeManager& theme, QWidget* parent = nullptr);

    Account account() const { return m_account; }
    void setAccount(const Account& account);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    QString letter() const;
    bool showsProxyDot() const { return m_account.proxyEnabled; }

    QSize sizeHint() const override;

    static constexpr auto editText = "Chỉnh sửa";
    static constexpr auto deleteText = "Xóa tài khoản";

Q_SIGNALS:
    void editRequested(const Account& account);
    void deleteRequested(const Account& account);

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    Account m_account;
    ThemeManager& m_theme;
    bool m_selected = false;
};
