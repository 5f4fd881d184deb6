#include "app/FirstFrame.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {
// Follows the widget until it has a native window, then that window until it is exposed.
class Watcher : public QObject
{
public:
    Watcher(QWidget& window, QObject* context, std::function<void()> shown)
        : QObject(context)
        , m_widget(&window)
        , m_shown(std::move(shown))
    {
        window.installEventFilter(this);
        followNativeWindow();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_widget && event->type() == QEvent::Show)
            followNativeWindow();
        else if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed() && m_shown) {
            m_widget->removeEventFilter(this);
            m_window->removeEventFilter(this);
            QTimer::singleShot(0, parent(), std::move(m_shown));
            m_shown = nullptr;
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void followNativeWindow()
    {
        QWindow* window = m_widget ? m_widget->windowHandle() : nullptr;
        if (!window || window == m_window)
            return;
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = window;
        m_window->installEventFilter(this);
    }

    QPointer<QWidget> m_widget;
    QPointer<QWindow> m_window;
    std::function<void()> m_shown;
};
} // namespace

namespace FirstFrame {
void watch(QWidget& window, QObject* context, std::function<void()> shown)
{
    new Watcher(window, context, std::move(shown));
}
} // namespace FirstFrame
