#include "screens/ToggleSwitch.h"

#include "screens/ScreenColors.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QVariantAnimation>

namespace {
constexpr int switchWidth = 28;
constexpr int switchHeight = 16;
constexpr int knobMs = 120;
} // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent)
    , m_knob(new QVariantAnimation(this))
{
    setCheckable(true);
    setFixedSize(switchWidth, switchHeight);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    m_knob->setDuration(knobMs);
    m_knob->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_knob, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_position = value.toReal();
        update();
    });
}

QSize ToggleSwitch::sizeHint() const
{
    return { switchWidth, switchHeight };
}

void ToggleSwitch::nextCheckState()
{
    QAbstractButton::nextCheckState();
    m_knob->stop();
    m_knob->setStartValue(m_position);
    m_knob->setEndValue(isChecked() ? 1.0 : 0.0);
    m_knob->start();
}

void ToggleSwitch::checkStateSet()
{
    // Set from code: jump without sliding.
    m_knob->stop();
    m_position = isChecked() ? 1.0 : 0.0;
    update();
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;

    const QColor off = ScreenColors::withOpacity(pal.color(QPalette::WindowText), 0.18);
    const QColor on = pal.color(QPalette::Highlight);
    QColor fill;
    fill.setRgbF(off.redF() + (on.redF() - off.redF()) * m_position,
        off.greenF() + (on.greenF() - off.greenF()) * m_position,
        off.blueF() + (on.blueF() - off.blueF()) * m_position,
        off.alphaF() + (on.alphaF() - off.alphaF()) * m_position);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? fill : ScreenColors::withOpacity(fill, 0.5));
    painter.drawRoundedRect(track, radius, radius);

    const qreal knobDiameter = track.height() - 3;
    const qreal travel = track.width() - knobDiameter - 3;
    const QRectF knob(
        track.left() + 1.5 + travel * m_position, track.top() + 1.5, knobDiameter, knobDiameter);
    painter.setBrush(QColor(Qt::white));
    painter.setPen(QPen(ScreenColors::withOpacity(QColor(Qt::black), 0.15), 0.5));
    painter.drawEllipse(knob);

    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(ScreenColors::withOpacity(pal.color(QPalette::Highlight), 0.6), 1.5));
        painter.drawRoundedRect(track, radius, radius);
    }
}
