#include "screens/ElidedLabel.h"

#include <QPainter>

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
}

QSize ElidedLabel::minimumSizeHint() const
{
    return QSize(0, QLabel::minimumSizeHint().height());
}

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const QRect r = contentsRect();
    QString line = text();
    line.replace(u'\n', u' ');
    painter.drawText(
        r, int(alignment()) | Qt::TextSingleLine, fontMetrics().elidedText(line, Qt::ElideRight, r.width()));
}
