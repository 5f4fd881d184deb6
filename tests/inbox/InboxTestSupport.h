#pragma once

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QObject>
#include <QTest>
#include <QTimer>
#include <QVariant>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include <optional>

// Small helpers shared by the inbox tests.
namespace InboxTest {

// Runs a script in the page's own world and waits for its result.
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

inline int countElements(QWebEnginePage* page, const char* id)
{
    return evaluate(page, QStringLiteral("document.querySelectorAll('#%1').length").arg(QString::fromLatin1(id))).toInt();
}

// Waits until a time point, serving events meanwhile.
inline void waitUntil(const QDeadlineTimer& deadline)
{
    while (!deadline.hasExpired())
        QTest::qWait(int(qMin<qint64>(deadline.remainingTime(), 50)));
}

// Counts the navigations of a page that end (finished, failed or stopped), from its making on.
class LoadWatcher : public QObject
{
public:
    explicit LoadWatcher(QWebEnginePage* page)
    {
        connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
            if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
                return;
            ++ended;
            lastSucceeded = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
        });
    }

    // Waits until `count` navigations have ended.
    bool waitForEnded(int count = 1, int timeoutMs = 15000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (ended < count && !deadline.hasExpired())
            QTest::qWait(10);
        return ended >= count;
    }

    int ended = 0;
    bool lastSucceeded = false;
};

}
