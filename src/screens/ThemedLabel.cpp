#include "screens/ThemedLabel.h"

#include "screens/SymbolIcon.h"

#include <QEvent>

ThemedLabel::ThemedLabel(const QString& text, ColorSource color, QWidget* parent)
    : QLabel(text, parent)
    , m_color(std::move(color))
{
    refreshColor();
}

ThemedLabel* ThemedLabel::symbol(const QString& iconName, int pixelSize, ColorSource color, QWidget* parent)
{
    auto* label = new ThemedLabel(QString(), std::move(color), parent);
    label->m_iconName = iconName;
    label->m_symbolSize = pixelSize;
    label->setFixedSize(pixelSize, pixelSize);
    label->refreshColor();
    return label;
}

void ThemedLabel::refreshColor()
{
    if (m_refreshing || !m_color)
        return;
    m_refreshing = true;
    // Read against the inherited palette, not the role this label set on itself.
    const QPalette inherited = parentWidget() ? parentWidget()->palette() : palette();
    const QColor color = m_color(inherited);
    if (m_iconName.isEmpty()) {
        if (palette().color(QPalette::WindowText) != color) {
            QPalette own = palette();
            own.setColor(QPalette::WindowText, color);
            own.setColor(QPalette::Text, color);
            setPalette(own);
        }
    } else {
        setPixmap(SymbolIcon::glyph(m_iconName, m_symbolSize, color, devicePixelRatioF()));
    }
    m_refreshing = false;
}

void ThemedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        refreshColor();
}
