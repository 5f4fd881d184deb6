#include "screens/ContentView.h"

#include "screens/MainSplitView.h"
#include "storage/DataStore.h"

#include <QShowEvent>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ContentView::ContentView(QWidget* parent)
    : ContentView(DataStore::shared(), parent)
{
}

ContentView::ContentView(DataStore& store, QWidget* parent)
    : QWidget(parent)
    , m_mainSplitView(new MainSplitView(store, this))
{
    setObjectName(u"contentView"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_mainSplitView);
}

void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_wasShown)
        return;
    m_wasShown = true;
    Q_EMIT firstShown();
}
