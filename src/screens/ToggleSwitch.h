#pragma once

#include <QAbstractButton>

class QVariantAnimation;

// A small on/off switch without a label: a pill that takes the accent colour when on, with a
// knob that slides across. Space toggles it when focused.
class ToggleSwitch : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;
    void checkStateSet() override;

private:
    QVariantAnimation* m_knob;
    qreal m_position = 0; // 0 off, 1 on
};
