#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

// A plain container that paints a rounded background (and optionally an outline) behind its
// children. The colours are read through functions at every paint, so they follow the palette
// and the theme without the owner repainting by hand.
class RoundedPanel : public QWidget
{
    Q_OBJECT

public:
    using ColorSource = std::function<QColor(const QPalette&)>;

    explicit RoundedPanel(qreal cornerRadius, ColorSource fill, QWidget* parent = nullptr);

    void setFill(ColorSource fill);
    void setBorder(ColorSource border, qreal width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_cornerRadius;
    ColorSource m_fill;
    ColorSource m_border;
    qreal m_borderWidth = 0;
};
