#include "screens/RailColumn.h"

#include <QScrollArea>
#include <QVBoxLayout>

RailColumn RailColumn::make(int verticalMargin, int spacing)
{
    auto* scrollArea = new QScrollArea;
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setWidgetResizable(true);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->viewport()->setAutoFillBackground(false);
    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* badges = new QVBoxLayout(column);
    badges->setContentsMargins(0, verticalMargin, 0, verticalMargin);
    badges->setSpacing(spacing);
    badges->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    scrollArea->setWidget(column);
    return { scrollArea, badges };
}
