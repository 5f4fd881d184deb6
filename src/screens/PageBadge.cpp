#include "screens/PageBadge.h"

#include "screens/BadgeLetter.h"
#include "screens/CachedAvatar.h"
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
constexpr qreal pictureCornerRadius = 8;
constexpr qreal ringSize = 42;
constexpr qreal ringCornerRadius = 10;
constexpr qreal ringWidth = 2;
constexpr qreal focusCornerRadius = ringCornerRadius + 1;
constexpr qreal dotDiameter = 8;
constexpr qreal dotRing = 1.5;
constexpr qreal dotOffset = 14;
// The bubble's right end is a half circle about the centre of the ring's corner arc, so its halo
// stays inside the ring.
constexpr QPointF bubbleCorner(1 + ringSize - ringCornerRadius + UnreadBubble::pillHeight / 2,
    1 + ringCornerRadius - UnreadBubble::pillHeight / 2);
static_assert(UnreadBubble::pillHeight / 2 + UnreadBubble::haloWidth / 2 <= ringCornerRadius - ringWidth / 2);

QString nameFor(const PageConfig& page)
{
    return page.pageName.isEmpty() ? u"Page"_s : page.pageName;
}
} // namespace

// Drawn above the avatar: the connection dot overlaps the picture's corner.
class PageBadge::Overlay : public QWidget
{
public:
    explicit Overlay(PageBadge* badge)
        : QWidget(badge)
        , m_badge(badge)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        setGeometry(0, 0, outerSize, outerSize);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center() + QPointF(dotOffset, dotOffset);
        const QPalette& pal = palette();
        painter.setPen(QPen(pal.color(QPalette::Window), dotRing));
        // Not connected means the Graph API rejected the token: a warning, not a neutral mark.
        painter.setBrush(ScreenColors::statusDot(
            m_badge->page().isConnected ? ScreenColors::connected(pal) : ScreenColors::warning(pal), pal));
        painter.drawEllipse(centre, dotDiameter / 2, dotDiameter / 2);
    }

private:
    PageBadge* m_badge;
};

PageBadge::PageBadge(const PageConfig& page, DataStore& store, ThemeManager& theme, QWidget* parent)
    : QAbstractButton(parent)
    , m_page(page)
    , m_theme(theme)
{
    setFixedSize(outerSize, outerSize);
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    // Only the cached picture: the Page list model downloads missing ones through the account's
    // Graph client (and its proxy), never the badge.
    m_avatar = new CachedAvatar(page.pageId, page.pageName, pictureSize,
        AvatarShape::roundedRectangle(pictureCornerRadius), store, theme, this);
    m_avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    const int inset = (outerSize - pictureSize) / 2;
    m_avatar->move(inset, inset);
    m_overlay = new Overlay(this);
    m_overlay->raise();
    m_bubble = new UnreadBubble(this);
    m_bubble->anchorTopRight(bubbleCorner);
    m_bubble->raise();
    connect(&theme, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
    setAccessibleName(nameFor(page));
    refreshText();
}

void PageBadge::setPage(const PageConfig& page)
{
    m_page = page;
    m_avatar->setId(page.pageId);
    m_avatar->setName(page.pageName);
    setAccessibleName(nameFor(page));
    refreshText();
    update();
    m_overlay->update();
}

void PageBadge::setUnreadCount(int count)
{
    if (count == m_bubble->count())
        return;
    m_bubble->setCount(count);
    refreshText();
}

void PageBadge::setMuted(bool muted)
{
    if (muted == m_muted)
        return;
    m_muted = muted;
    m_bubble->setMuted(muted);
    refreshText();
}

void PageBadge::setSelected(bool selected)
{
    if (selected == isChecked())
        return;
    setChecked(selected);
    refreshText();
}

void PageBadge::refreshText()
{
    const QString rejected = QString::fromUtf8(rejectedTokenText);
    PlainText::setToolTip(this, m_page.isConnected ? nameFor(m_page) : nameFor(m_page) + u'\n' + rejected);
    QStringList states;
    if (isChecked())
        states << QString::fromUtf8(selectedText);
    states << QString::fromUtf8(m_page.isConnected ? connectedText : disconnectedText);
    if (m_bubble->count() > 0)
        states << QString::number(m_bubble->count()) + u' ' + QString::fromUtf8(unreadText);
    if (m_muted)
        states << QString::fromUtf8(mutedText);
    QString description = badgeDescription(states);
    if (!m_page.isConnected)
        description += u". "_s + rejected;
    setAccessibleDescription(description);
}

QSize PageBadge::sizeHint() const
{
    return { outerSize, outerSize };
}

void PageBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    if (isChecked()) {
        // The stroke is centred on the 42 × 42 outline, so it just clears the picture.
        const QRectF ring(box.center() - QPointF(ringSize / 2, ringSize / 2), QSizeF(ringSize, ringSize));
        painter.setPen(QPen(m_theme.accentMarkColor(palette()), ringWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(ring, ringCornerRadius, ringCornerRadius);
    }
    // Dashed where the ring goes, so a focused badge never passes for a selected one and a
    // selected one shows its ring broken into dashes.
    if (hasFocus() && m_keyboardFocus) {
        SelectionMark::paintFocusOutline(painter, box, focusCornerRadius,
            SelectionMark::focusOutlineColour(palette(), isChecked()), ringWidth);
    }
}

void PageBadge::contextMenuEvent(QContextMenuEvent* event)
{
    auto* menu = new DestructiveMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const PageConfig page = m_page;
    const bool mute = !m_muted;
    connect(menu->addAction(QString::fromUtf8(mute ? muteText : unmuteText)), &QAction::triggered, this,
        [this, page, mute] { Q_EMIT muteRequested(page, mute); });
    menu->addSeparator();
    connect(menu->addDestructiveAction(QString::fromUtf8(deleteText)), &QAction::triggered, this,
        [this, page] { Q_EMIT deleteRequested(page); });
    menu->popup(event->globalPos());
    event->accept();
}

void PageBadge::focusInEvent(QFocusEvent* event)
{
    if (!RovingFocus::isPassingReason(event->reason()))
        m_keyboardFocus = RovingFocus::isKeyboardReason(event->reason());
    QAbstractButton::focusInEvent(event);
    scrollIntoViewOnKeyboardFocus(this, event);
}
