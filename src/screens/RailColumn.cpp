#include "screens/RailColumn.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QScrollArea>
#include <QVBoxLayout>

RailColumn RailColumn::make(int verticalMargin, int spacing)
{
    auto* scrollArea = new QScrollArea;
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setWidgetResizable(true);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The badges take the focus; the column around them is no Tab stop of its own.
    scrollArea->setFocusPolicy(Qt::NoFocus);
    scrollArea->viewport()->setAutoFillBackground(false);
    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* badges = new QVBoxLayout(column);
    badges->setContentsMargins(0, verticalMargin, 0, verticalMargin);
    badges->setSpacing(spacing);
    badges->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    scrollArea->setWidget(column);
    return { scrollArea, badges };
}

void RailColumn::orderFocusChain(QWidget* column, const QList<QWidget*>& badges)
{
    // setTabOrder() leaves widgets without a focus policy alone, so every widget it orders
    // accepts Tab for the moment.
    QList<std::pair<QWidget*, Qt::FocusPolicy>> saved;
    QWidget* previous = column;
    for (QWidget* widget : QList<QWidget*> { column } + badges) {
        saved.append({ widget, widget->focusPolicy() });
        widget->setFocusPolicy(Qt::TabFocus);
        if (widget != column) {
            QWidget::setTabOrder(previous, widget);
            previous = widget;
        }
    }
    for (const auto& [widget, policy] : saved)
        widget->setFocusPolicy(policy);
}

RovingFocus::RovingFocus(QObject* parent, int rowLength, Qt::FocusPolicy policy)
    : QObject(parent)
    , m_rowLength(rowLength)
    , m_policy(policy)
{
}

void RovingFocus::setMembers(const QList<QAbstractButton*>& members)
{
    for (QAbstractButton* old : std::as_const(m_members)) {
        if (!members.contains(old))
            old->removeEventFilter(this);
    }
    m_members = members;
    for (QAbstractButton* member : members)
        member->installEventFilter(this);
    if (!members.contains(m_tabStop))
        m_tabStop = nullptr;
    refresh();
}

void RovingFocus::refresh()
{
    if (holdsFocus() && m_tabStop)
        setTabStop(m_tabStop);
    else
        setTabStop(restingStop());
}

void RovingFocus::setOnKeyboardFocus(std::function<void(QAbstractButton*)> onKeyboardFocus)
{
    m_onKeyboardFocus = std::move(onKeyboardFocus);
}

bool RovingFocus::isKeyboardReason(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
        || reason == Qt::ShortcutFocusReason || reason == Qt::OtherFocusReason;
}

bool RovingFocus::isPassingReason(Qt::FocusReason reason)
{
    return reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason;
}

QAbstractButton* RovingFocus::restingStop() const
{
    for (QAbstractButton* member : m_members) {
        if (member->isChecked())
            return member;
    }
    return m_members.isEmpty() ? nullptr : m_members.first();
}

bool RovingFocus::holdsFocus() const
{
    const QWidget* focus = QApplication::focusWidget();
    return focus && m_members.contains(focus);
}

void RovingFocus::setTabStop(QAbstractButton* stop)
{
    m_tabStop = stop;
    const auto others = Qt::FocusPolicy(m_policy & ~Qt::TabFocus);
    for (QAbstractButton* member : std::as_const(m_members))
        member->setFocusPolicy(member == stop ? m_policy : others);
}

void RovingFocus::moveFocus(QAbstractButton* from, int to)
{
    if (to < 0 || to >= m_members.size() || m_members.at(to) == from)
        return;
    QAbstractButton* target = m_members.at(to);
    setTabStop(target);
    // As Tab does: the window shows keyboard focus from now on, even after a click.
    target->window()->setAttribute(Qt::WA_KeyboardFocusChange);
    target->setFocus(Qt::OtherFocusReason);
}

bool RovingFocus::eventFilter(QObject* watched, QEvent* event)
{
    auto* member = qobject_cast<QAbstractButton*>(watched);
    if (!member || !m_members.contains(member))
        return false;
    switch (event->type()) {
    case QEvent::FocusIn: {
        setTabStop(member);
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (isKeyboardReason(reason) && m_onKeyboardFocus)
            m_onKeyboardFocus(member);
        return false;
    }
    case QEvent::FocusOut: {
        // Leaving the group: the next Tab comes back to the checked member. A popup or another
        // window taking the focus for a while is no leaving.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (!isPassingReason(reason) && !holdsFocus())
            setTabStop(restingStop());
        return false;
    }
    case QEvent::KeyPress:
        break;
    default:
        return false;
    }

    auto* key = static_cast<QKeyEvent*>(event);
    const int index = int(m_members.indexOf(member));
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
        const QPoint centre = member->rect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, centre, member->mapToGlobal(centre), modifiers);
        QApplication::sendEvent(member, &menu);
        return true;
    }
    if (modifiers != Qt::NoModifier)
        return false;
    switch (key->key()) {
    case Qt::Key_Left:
        moveFocus(member, index - 1);
        return true;
    case Qt::Key_Right:
        moveFocus(member, index + 1);
        return true;
    case Qt::Key_Up:
        moveFocus(member, index - m_rowLength);
        return true;
    case Qt::Key_Down:
        moveFocus(member, index + m_rowLength);
        return true;
    case Qt::Key_Home:
        moveFocus(member, 0);
        return true;
    case Qt::Key_End:
        moveFocus(member, int(m_members.size()) - 1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        member->click();
        return true;
    default:
        return false;
    }
}
