#pragma once

#include <QLabel>

// A label of one line that may shrink below its text, which it then draws elided; text() keeps
// the whole text. A long Page name leaves room for the marks beside it.
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
