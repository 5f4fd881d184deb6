#pragma once

#include "core/Scheduler.h"
#include "inbox/PageInboxWebView.h"
#include "inbox/WebInboxPane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QVariant>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <memory>
#include <optional>

// Small helpers shared by the inbox tests.
namespace InboxTest {

inline constexpr int loadTimeoutMs = 15000;

// Serves events until signal of sender has been emitted with done() holding afterwards, or the
// time is up; true when done() holds.
template <typename Sender, typename Signal, typename Done>
bool waitFor(Sender* sender, Signal signal, Done done, int timeoutMs = loadTimeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QObject::connect(sender, signal, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// Runs a script in the page's own world and waits for its result. The page runs scripts in the
// order they were sent, whatever their world, so the result also reflects every script sent
// before this one.
inline QVariant evaluate(QWebEnginePage* page, const QString& script, int timeoutMs = 5000)
{
    std::optional<QVariant> result;
    QEventLoop loop;
    page->runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant& value) {
        result = value;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!result)
        loop.exec();
    return result.value_or(QVariant());
}

// The centre of the element with the id, in the web view's coordinates; a null point when the
// page has no such element.
inline QPoint elementCentre(QWebEnginePage* page, const QString& id)
{
    const QVariantList box = evaluate(page,
        QStringLiteral(
            "(function () { var e = document.getElementById('%1'); if (!e) return [];"
            " var r = e.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()")
            .arg(id))
                                 .toList();
    if (box.size() != 2)
        return {};
    return QPoint(int(box[0].toDouble()), int(box[1].toDouble()));
}

inline int countElements(QWebEnginePage* page, const char* id)
{
    return evaluate(
        page, QStringLiteral("document.querySelectorAll('#%1').length").arg(QString::fromLatin1(id)))
        .toInt();
}

// A pane for pageId in the session (the shared one unless given), shown, its first load under
// way.
inline std::unique_ptr<WebInboxPane> showInbox(const QString& pageId,
    Scheduler schedule = eventLoopScheduler(), QSize size = QSize(1000, 700),
    const InboxSession& session = {})
{
    auto pane = std::make_unique<WebInboxPane>(pageId, session, nullptr, std::move(schedule));
    pane->resize(size);
    pane->show();
    return pane;
}

// A pane for pageId, shown, once its first load has ended and its loading flag followed.
inline std::unique_ptr<WebInboxPane> openInbox(
    const QString& pageId, Scheduler schedule = eventLoopScheduler(), QSize size = QSize(1000, 700))
{
    auto pane = showInbox(pageId, std::move(schedule), size);
    WebInboxPane* shown = pane.get();
    if (!waitFor(shown, &InboxPane::loadingChanged, [shown] { return !shown->isLoading(); }))
        qWarning("the inbox did not load");
    return pane;
}

// Counts the navigations of a page that end (finished, failed or stopped), from its making on.
class LoadWatcher : public QObject
{
public:
    explicit LoadWatcher(QWebEnginePage* page)
        : m_page(page)
    {
        connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
            if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
                return;
            ++ended;
            lastSucceeded = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
        });
    }

    // Waits until `count` navigations have ended.
    bool waitForEnded(int count = 1, int timeoutMs = loadTimeoutMs)
    {
        return waitFor(
            m_page.data(), &QWebEnginePage::loadingChanged, [this, count] { return ended >= count; },
            timeoutMs);
    }

    int ended = 0;
    bool lastSucceeded = false;

private:
    QPointer<QWebEnginePage> m_page;
};

// Answers the script panels of the page while it lives, as a user would: once a message box is
// the application's active modal widget, notes what it shows and presses the button labelled
// `press`, or its only button.
class ScriptPanelAnswerer : public QObject
{
public:
    struct Panel
    {
        QString text;
        QStringList buttons;
        Qt::WindowModality modality;
        Qt::TextFormat format;
    };

    explicit ScriptPanelAnswerer(QString press)
        : m_press(std::move(press))
    {
        qApp->installEventFilter(this);
    }

    QList<Panel> panels;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* panel = qobject_cast<QMessageBox*>(watched))
                answerLater(panel);
        }
        return false;
    }

private:
    // Queued, so that it runs in the panel's own event loop, which the show precedes.
    void answerLater(QMessageBox* panel)
    {
        QMetaObject::invokeMethod(
            this, [this, target = QPointer<QMessageBox>(panel)] { answer(target); }, Qt::QueuedConnection);
    }

    void answer(QMessageBox* panel)
    {
        if (!panel)
            return;
        if (QApplication::activeModalWidget() != panel) {
            answerLater(panel);
            return;
        }
        Panel seen { panel->text(), {}, panel->windowModality(), panel->textFormat() };
        QAbstractButton* choice = nullptr;
        const QList<QAbstractButton*> buttons = panel->buttons();
        for (QAbstractButton* button : buttons) {
            seen.buttons.append(button->text());
            if (button->text() == m_press || buttons.size() == 1)
                choice = button;
        }
        panels.append(seen);
        if (choice)
            choice->click();
        else
            panel->reject();
    }

    QString m_press;
};

} // namespace InboxTest
