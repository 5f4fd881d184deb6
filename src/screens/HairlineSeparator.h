#pragma once

#include <QWidget>

// A one-pixel horizontal line in the separator colour, `lineLength` long (0: the full width),
// with `margin` of empty space above and below.
class HairlineSeparator : public QWidget
{
    Q_OBJECT

public:
    explicit HairlineSeparator(int lineLength = 0, int margin = 0, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_lineLength;
    int m_margin;
};
