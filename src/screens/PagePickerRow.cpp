#include "screens/PagePickerRow.h"

#include "screens/PlainText.h"
#include "screens/ScreenColors.h"
#include "screens/SelectionMark.h"
#include "theme/ThemeManager.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace {
constexpr int padding = 8;
constexpr int avatarSize = 36;
constexpr int markSize = 16;
constexpr qreal cornerRadius = 8;
const QString addedText = u"Đã thêm"_s;

QColor blend(const QColor& from, const QColor& to, qreal amount)
{
    QColor result;
    result.setRgbF(float(from.redF() + (to.redF() - from.redF()) * amount),
        float(from.greenF() + (to.greenF() - from.greenF()) * amount),
        float(from.blueF() + (to.blueF() - from.blueF()) * amount),
        float(from.alphaF() + (to.alphaF() - from.alphaF()) * amount));
    return result;
}
} // namespace

PagePickerRow::PagePickerRow(const MetaGraphClient::ResolvedPage& page,
    const RemoteAvatar::PictureFetch& fetchPicture, ThemeManager& theme, QWidget* parent)
    : QAbstractButton(parent)
    , m_page(page)
    , m_theme(theme)
    , m_avatar(new RemoteAvatar(fetchPicture, page.name, avatarSize, theme))
    , m_addedLabel(new QLabel(addedText))
    , m_animation(new QVariantAnimation(this))
{
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(page.name);
    // The whole name, for when the row shows it elided.
    PlainText::setToolTip(this, page.name);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding, padding + markSize + 8, padding);
    row->setSpacing(8);
    row->addWidget(m_avatar);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* name = new ElidedLabel(page.name);
    QFont nameFont = name->font();
    nameFont.setPixelSize(12);
    nameFont.setWeight(QFont::Medium);
    name->setFont(nameFont);
    auto* id = new ElidedLabel(u"ID: "_s + page.id);
    QFont idFont = id->font();
    idFont.setPixelSize(9);
    id->setFont(idFont);
    id->setForegroundRole(QPalette::PlaceholderText);
    m_idLabel = id;
    for (QLabel* label : { name, id }) {
        label->setTextFormat(Qt::PlainText);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    text->addStretch(1);
    text->addWidget(name);
    text->addWidget(id);
    text->addStretch(1);
    row->addLayout(text, 1);
    QFont addedFont = m_addedLabel->font();
    addedFont.setPixelSize(10);
    addedFont.setWeight(QFont::Medium);
    m_addedLabel->setFont(addedFont);
    m_addedLabel->setForegroundRole(QPalette::PlaceholderText);
    m_addedLabel->setObjectName(u"addedLabel"_s);
    m_addedLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_addedLabel->hide();
    row->addWidget(m_addedLabel);

    m_animation->setDuration(selectionAnimationMs);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_amount = value.toReal();
        update();
    });
    connect(this, &QAbstractButton::toggled, this, &PagePickerRow::animateTo);
    connect(&theme, &ThemeManager::changed, this, [this] {
        refreshSecondaryText();
        update();
    });
    refreshSecondaryText();
}

QColor PagePickerRow::background(const ThemeManager& theme, const QPalette& palette, qreal amount)
{
    const QColor neutral = ScreenColors::withOpacity(palette.color(QPalette::Button), 0.5);
    return ThemeColors::composited(
        blend(neutral, theme.accentWashColor(palette), amount), palette.color(QPalette::Window));
}

QColor PagePickerRow::secondaryTextColor(const ThemeManager& theme, const QPalette& palette)
{
    // Both ends lie on the same side of the text, so the second step keeps the first one's gain.
    return ThemeColors::withContrast(ThemeColors::withContrast(palette.color(QPalette::PlaceholderText),
                                         background(theme, palette, 0), ThemeColors::textContrast),
        background(theme, palette, 1), ThemeColors::textContrast);
}

void PagePickerRow::refreshSecondaryText()
{
    // The row's own palette: its labels pin only this role on themselves.
    const QColor colour = secondaryTextColor(m_theme, palette());
    for (QLabel* label : { m_idLabel, m_addedLabel }) {
        if (label->palette().color(QPalette::PlaceholderText) == colour)
            continue;
        QPalette own = label->palette();
        own.setColor(QPalette::PlaceholderText, colour);
        label->setPalette(own);
    }
}

void PagePickerRow::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        refreshSecondaryText();
}

void PagePickerRow::setAlreadyAdded(bool added)
{
    if (added == m_alreadyAdded)
        return;
    m_alreadyAdded = added;
    if (added)
        setChecked(false);
    // Disabled: neither the mouse nor the keyboard can pick it, and it leaves the Tab chain.
    setEnabled(!added);
    setCursor(added ? Qt::ArrowCursor : Qt::PointingHandCursor);
    setAccessibleDescription(added ? addedText : QString());
    m_addedLabel->setVisible(added);
    update();
}

void PagePickerRow::keyPressEvent(QKeyEvent* event)
{
    // Enter toggles the focused row like Space, rather than pressing the dialog's default button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !(event->modifiers() & ~Qt::KeypadModifier)) {
        click();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void PagePickerRow::animateTo(bool selected)
{
    m_animation->stop();
    m_animation->setStartValue(m_amount);
    m_animation->setEndValue(selected ? 1.0 : 0.0);
    m_animation->start();
}

void PagePickerRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QColor neutral = ScreenColors::withOpacity(pal.color(QPalette::Button), 0.5);
    const QColor wash = m_theme.accentWashColor(pal);
    painter.setPen(Qt::NoPen);
    painter.setBrush(blend(neutral, wash, m_amount));
    painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    // The marks stand out 3:1 from the row as it looks over the window.
    const QColor seen = background(m_theme, pal, m_amount);

    const QRectF mark(width() - padding - markSize, (height() - markSize) / 2.0, markSize, markSize);
    if (m_alreadyAdded) {
        SelectionMark::paintCheckCircle(painter, mark, ScreenColors::mark(ScreenColors::neutral(pal), seen));
    } else if (m_amount < 1) {
        painter.setOpacity(1 - m_amount);
        SelectionMark::paintCircle(painter, mark,
            ScreenColors::mark(ScreenColors::withOpacity(pal.color(QPalette::PlaceholderText), 0.4), seen));
    }
    if (!m_alreadyAdded && m_amount > 0) {
        painter.setOpacity(m_amount);
        SelectionMark::paintCheckCircle(
            painter, mark, ScreenColors::mark(ScreenColors::connected(pal), seen));
    }
    painter.setOpacity(1);
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}
