#include "screens/ContentView.h"

#include "inbox/InboxPane.h"
#include "screens/MainSplitView.h"
#include "storage/DataStore.h"

#include <QShowEvent>
#include <QTimer>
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
    // Once the window is on screen, the inbox library loads in the background for the first
    // Page the user opens.
    connect(this, &ContentView::firstShown, this, [] { InboxPane::preload(); });
}

void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_wasShown || m_watchedWindow)
        return;
    QWindow* window = this->window()->windowHandle();
    if (!window) {
        m_wasShown = true;
        Q_EMIT firstShown();
        return;
    }
    // The widgets paint while the window's first expose is handled; the turn after it, the
    // frame is on screen.
    m_watchedWindow = window;
    window->installEventFilter(this);
}

bool ContentView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::Expose && m_watchedWindow->isExposed()
        && !m_wasShown) {
        m_wasShown = true;
        m_watchedWindow->removeEventFilter(this);
        QTimer::singleShot(0, this, &ContentView::firstShown);
    }
    return QWidget::eventFilter(watched, event);
}
