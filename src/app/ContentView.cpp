#include "app/ContentView.h"

#include "app/FirstFrame.h"
#include "inbox/InboxPane.h"
#include "screens/MainWidget.h"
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
    , m_mainWidget(new MainWidget(store, this))
{
    setObjectName(u"contentView"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_mainWidget);
    // Once the window is on screen, the inbox library loads in the background for the first
    // Page the user opens; the Page open when the program last ended opens again.
    connect(this, &ContentView::firstShown, this, [this] {
        InboxPane::preload();
        m_mainWidget->reopenLastPage();
    });
}

void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_watchingFirstFrame)
        return;
    m_watchingFirstFrame = true;
    FirstFrame::watch(*window(), this, [this] { Q_EMIT firstShown(); });
}
