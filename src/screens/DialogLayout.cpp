#include "screens/DialogLayout.h"

#include "screens/HairlineSeparator.h"
#include "screens/RailToolButton.h"
#include "screens/SymbolIcon.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int titlePixelSize = 13;
constexpr int closeSymbolSize = 16;
constexpr int closeBoxSize = 22;
} // namespace

DialogLayout::Header DialogLayout::addHeader(
    QDialog& dialog, QVBoxLayout& root, const QString& title, const QString& closeToolTip, int margin)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(margin, margin, margin, margin);
    auto* titleLabel = new QLabel(title);
    QFont headline = titleLabel->font();
    headline.setPixelSize(titlePixelSize);
    headline.setBold(true);
    titleLabel->setFont(headline);
    row->addWidget(titleLabel);
    row->addStretch(1);
    auto* close = new RailToolButton(Symbol::closeCircle, closeSymbolSize, closeToolTip);
    close->setBoxSize(closeBoxSize);
    QObject::connect(close, &QAbstractButton::clicked, &dialog, &QDialog::reject);
    row->addWidget(close);
    root.addLayout(row);
    root.addWidget(new HairlineSeparator);
    return { titleLabel, close };
}

DialogLayout::Body DialogLayout::makeBody(int margin, int spacing)
{
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(spacing);
    return { scroll, content, column };
}
