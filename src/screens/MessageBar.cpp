#include "screens/MessageBar.h"

#include "screens/ScreenColors.h"
#include "screens/SymbolIcon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {
constexpr qreal cornerRadius = 8;
constexpr int symbolSize = 16;
constexpr int margin = 8;

QColor tone(MessageBar::Kind kind, const QPalette& palette)
{
    return kind == MessageBar::Kind::warning ? ScreenColors::warning(palette)
                                             : palette.color(QPalette::Highlight);
}
} // namespace

MessageBar::MessageBar(Kind kind, QWidget* parent)
    : RoundedPanel(
        cornerRadius,
        [kind](const QPalette& p) {
            return ScreenColors::withOpacity(tone(kind, p), ScreenColors::noticeWashOpacity);
        },
        parent)
    , m_kind(kind)
{
    setBorder([kind](const QPalette& p) { return ScreenColors::withOpacity(tone(kind, p), 0.5); }, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(margin + 2, margin, margin, margin);
    row->setSpacing(margin);

    m_symbol = new QLabel(this);
    m_symbol->setAlignment(Qt::AlignTop);
    row->addWidget(m_symbol);

    m_text = new QLabel(this);
    m_text->setObjectName(u"messageText"_s);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(m_text, 1);

    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(margin);
    row->addLayout(m_buttons);

    m_close = new QToolButton(this);
    m_close->setObjectName(u"messageCloseButton"_s);
    m_close->setAutoRaise(true);
    m_close->setToolTip(QString::fromUtf8(closeText));
    m_close->setAccessibleName(QString::fromUtf8(closeText));
    connect(m_close, &QToolButton::clicked, this, &MessageBar::closeRequested);
    row->addWidget(m_close, 0, Qt::AlignTop);

    applyColors();
}

QString MessageBar::text() const
{
    return m_text->text();
}

void MessageBar::setText(const QString& text)
{
    m_text->setText(text);
    // Screen readers hear the news with the bar, not only when the text gets the focus.
    setAccessibleDescription(text);
}

QPushButton* MessageBar::addButton(const QString& text)
{
    auto* button = new QPushButton(text, this);
    m_buttons->addWidget(button, 0, Qt::AlignTop);
    return button;
}

void MessageBar::changeEvent(QEvent* event)
{
    RoundedPanel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void MessageBar::applyColors()
{
    const QColor symbolColor = m_kind == Kind::warning
        ? ScreenColors::symbolOnWashOf(
            ScreenColors::warning(palette()), ScreenColors::noticeWashOpacity, palette())
        : palette().color(QPalette::WindowText);
    m_symbol->setPixmap(SymbolIcon::glyph(m_kind == Kind::warning ? Symbol::warning : Symbol::info,
        symbolSize, symbolColor, devicePixelRatioF()));
    m_close->setIcon(SymbolIcon::icon(Symbol::closeCircle, ScreenColors::secondaryText(palette())));
}
