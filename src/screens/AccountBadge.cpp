#include "screens/AccountBadge.h"

#include "screens/BadgeLetter.h"
#include "screens/DestructiveMenu.h"
#include "screens/PlainText.h"
#include "screens/RailColumn.h"
#include "screens/ScreenColors.h"
#include "screens/ScrollIntoView.h"
#include "screens/SelectionMark.h"
#include "screens/UnreadBubble.h"
#include "theme/ThemeManager.h"

#include <QContextMenuEvent>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace {
constexpr qreal circleInset = (AccountBadge::outerSize - AccountBadge::circleSize) / 2.0;
constexpr int letterPixelSize = 16;
constexpr qreal proxyDotDiameter = 8;
constexpr qreal proxyDotRing = 1.5;
constexpr qreal proxyDotOffset = 14;
// On the circle's upper right edge, the halo just inside the badge.
constexpr QPointF bubbleCorner(
    AccountBadge::outerSize - UnreadBubble::haloWidth / 2, UnreadBubble::haloWidth / 2);
} // namespace

AccountBadge::AccountBadge(const Account& account, ThemeManager& theme, QWidget* parent)
    : QAbstractButton(parent)
    , m_theme(theme)
{
    setFixedSize(outerSize, outerSize);
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    m_bubble = new UnreadBubble(this);
    m_bubble->anchorTopRight(bubbleCorner);
    connect(&theme, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
    setAccount(account);
}

void AccountBadge::setAccount(const Account& account)
{
    m_account = account;
    PlainText::setToolTip(this, account.name);
    // Screen readers read the full name; with no name, the "?" the badge shows.
    setAccessibleName(account.name.isEmpty() ? letter() : account.name);
    refreshDescription();
    update();
}

void AccountBadge::setUnreadCount(int count)
{
    if (count == m_bubble->count())
        return;
    m_bubble->setCount(count);
    refreshDescription();
}

void AccountBadge::setSelected(bool selected)
{
    if (selected == isChecked())
        return;
    setChecked(selected);
    refreshDescription();
}

void AccountBadge::refreshDescription()
{
    QStringList states;
    if (isChecked())
        states << QString::fromUtf8(selectedText);
    if (showsProxyDot())
        states << QString::fromUtf8(proxyText);
    if (m_bubble->count() > 0)
        states << QString::number(m_bubble->count()) + u' ' + QString::fromUtf8(unreadText);
    setAccessibleDescription(badgeDescription(states));
}

QString AccountBadge::letter() const
{
    return badgeLetter(m_account.name, u"?"_s);
}

QSize AccountBadge::sizeHint() const
{
    return { outerSize, outerSize };
}

void AccountBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF circle(circleInset, circleInset, circleSize, circleSize);

    painter.setPen(Qt::NoPen);
    const bool selected = isChecked();
    painter.setBrush(selected ? m_theme.accentFillColor(palette()) : m_theme.accentWashColor(palette()));
    painter.drawEllipse(circle);

    QFont font = this->font();
    font.setPixelSize(letterPixelSize);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(selected ? m_theme.onAccentFillColor(palette()) : m_theme.accentTextColor(palette()));
    painter.drawText(circle, Qt::AlignCenter, letter());

    if (m_account.proxyEnabled) {
        const QPointF centre = circle.center() + QPointF(proxyDotOffset, proxyDotOffset);
        painter.setPen(QPen(palette().color(QPalette::Window), proxyDotRing));
        painter.setBrush(ScreenColors::statusDot(ScreenColors::warning(palette()), palette()));
        painter.drawEllipse(centre, proxyDotDiameter / 2, proxyDotDiameter / 2);
    }

    if (hasFocus() && m_keyboardFocus) {
        SelectionMark::paintFocusOutline(
            painter, circle, circleSize / 2.0, SelectionMark::focusOutlineColour(palette(), selected));
    }
}

void AccountBadge::contextMenuEvent(QContextMenuEvent* event)
{
    auto* menu = new DestructiveMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const Account account = m_account;
    connect(menu->addAction(QString::fromUtf8(editText)), &QAction::triggered, this,
        [this, account] { Q_EMIT editRequested(account); });
    menu->addSeparator();
    connect(menu->addDestructiveAction(QString::fromUtf8(deleteText)), &QAction::triggered, this,
        [this, account] { Q_EMIT deleteRequested(account); });
    // Not exec(): the rail stays live and tests can drive the open menu.
    menu->popup(event->globalPos());
    event->accept();
}

void AccountBadge::focusInEvent(QFocusEvent* event)
{
    if (!RovingFocus::isPassingReason(event->reason()))
        m_keyboardFocus = RovingFocus::isKeyboardReason(event->reason());
    QAbstractButton::focusInEvent(event);
    scrollIntoViewOnKeyboardFocus(this, event);
}
