#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QUuid>
#include <QVBoxLayout>
#include <functional>

class QAbstractButton;
class QScrollArea;
class QWidget;

// The scrolling column of badges that both rails stand on: no frame, no scroll bars (a rail is
// too narrow for one; the wheel and keyboard focus still scroll it), transparent, badges
// centred from the top.
struct RailColumn
{
    QScrollArea* scrollArea;
    QVBoxLayout* badges;

    static RailColumn make(int verticalMargin, int spacing);

    // Puts `badges`, in their order, first among the column's widgets in the focus chain. A badge
    // made after the widgets under it joins the chain at the window's end, so without this Tab
    // would reach the badges after the add button and the tools.
    static void orderFocusChain(QWidget* column, const QList<QWidget*>& badges);

    // Brings a rail's badges in line with its records, in the records' order: a record that has a
    // badge keeps it (`update` gives it the new record), a new record gets one from `make`, and
    // the badges of records that are gone are hidden and deleted later (one of them may be the
    // sender of the very call that removed its record). A repeated id keeps its first badge.
    template <typename Badge, typename Record, typename Update, typename Make>
    static void syncBadges(QVBoxLayout& column, QHash<QUuid, Badge*>& badges, QList<QUuid>& order,
        const QList<Record>& records, Update update, Make make)
    {
        QHash<QUuid, Badge*> kept;
        QList<QUuid> newOrder;
        for (const Record& record : records) {
            if (kept.contains(record.id))
                continue;
            Badge* badge = badges.take(record.id);
            if (badge)
                update(*badge, record);
            else
                badge = make(record);
            kept.insert(record.id, badge);
            newOrder.append(record.id);
        }
        for (Badge* gone : std::as_const(badges)) {
            gone->hide();
            gone->deleteLater();
        }
        badges = std::move(kept);
        order = std::move(newOrder);
        for (int i = 0; i < order.size(); ++i) {
            Badge* badge = badges.value(order.at(i));
            column.removeWidget(badge);
            column.insertWidget(i, badge, 0, Qt::AlignHCenter);
        }
    }
};

// One Tab stop for a group of buttons (a rail's badges, a row or a grid of choices), the way a
// list view takes the focus: Tab reaches the group at one member (the focused one, else the
// checked one, else the first) and the next Tab leaves it. Inside, Left/Right move by one,
// Up/Down by one row, Home and End go to the ends; Enter and Return click the focused member as
// Space does, and the Menu key or Shift+F10 opens its context menu at the member itself.
class RovingFocus : public QObject
{
public:
    // `rowLength`: how far Up and Down move (1 along a rail, the column count in a grid).
    // `policy`: the focus policy of the Tab stop; the other members keep it without Tab.
    RovingFocus(QObject* parent, int rowLength, Qt::FocusPolicy policy);

    // The members in reading order (replacing the ones before).
    void setMembers(const QList<QAbstractButton*>& members);
    // After the checked member changed: the Tab stop follows it unless a member has the focus.
    void refresh();
    // Called when a member takes the focus from the keyboard, to scroll it into view.
    void setOnKeyboardFocus(std::function<void(QAbstractButton*)> onKeyboardFocus);

    // Whether a focus change for `reason` came from the keyboard: Tab, Backtab, a shortcut, or an
    // arrow key of a group like this one (Qt::OtherFocusReason).
    static bool isKeyboardReason(Qt::FocusReason reason);
    // Whether the focus only went away for a while (a popup, another window) and came back: such
    // a change keeps what the focus came from before.
    static bool isPassingReason(Qt::FocusReason reason);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setTabStop(QAbstractButton* stop);
    void moveFocus(QAbstractButton* from, int to);
    QAbstractButton* restingStop() const;
    bool holdsFocus() const;

    int m_rowLength;
    Qt::FocusPolicy m_policy;
    QList<QAbstractButton*> m_members;
    QAbstractButton* m_tabStop = nullptr;
    std::function<void(QAbstractButton*)> m_onKeyboardFocus;
};
