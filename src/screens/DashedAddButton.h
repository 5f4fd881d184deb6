#pragma once

#include <QAbstractButton>

// The add control at the end of a rail: a 38 × 38 dashed circle (accounts) or dashed rounded
// square (Pages) with a plus in the middle. Its tooltip is its accessible name.
class DashedAddButton : public QAbstractButton
{
    Q_OBJECT

public:
    enum class Outline { circle, roundedSquare };

    DashedAddButton(Outline outline, const QString& toolTip, QWidget* parent = nullptr);

    Outline outline() const { return m_outline; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Outline m_outline;
    bool m_hovered = false;
};
