#include "e2e_ui.h"

#include <QAbstractButton>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QUrlQuery>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWindow>

namespace E2E {

namespace {
QString shownName(const QWidget* widget)
{
    if (!widget->accessibleName().isEmpty())
        return widget->accessibleName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        QString text = button->text();
        return text.remove(QLatin1Char('&'));
    }
    return {};
}
} // namespace

QWidget* control(QWidget* root, const QString& name)
{
    if (!root)
        return nullptr;
    QWidget* found = nullptr;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisible() || shownName(widget) != name)
            continue;
        if (found)
            return nullptr;
        found = widget;
    }
    return found;
}

void click(QWidget* widget, Qt::MouseButton button)
{
    if (!widget)
        return;
    QWidget* top = widget->window();
    const QPoint centre = widget->rect().center();
    if (QWindow* window = top->windowHandle())
        QTest::mouseClick(window, button, Qt::NoModifier, widget->mapTo(top, centre));
    else
        QTest::mouseClick(widget, button, Qt::NoModifier, centre);
}

void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

void paste(QWidget* editor, const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
}

QMenu* openMenu()
{
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

QAction* menuAction(QMenu* menu, const QString& text)
{
    if (!menu)
        return nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

bool clickMenuItem(QMenu* menu, const QString& text)
{
    QAction* action = menuAction(menu, text);
    if (!action)
        return false;
    const QPoint at = menu->actionGeometry(action).center();
    if (QWindow* window = menu->windowHandle())
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
    else
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, at);
    return true;
}

std::optional<QVariant> evaluate(QWebEnginePage* page, const QString& script, int timeoutMs)
{
    auto result = std::make_shared<std::optional<QVariant>>();
    page->runJavaScript(
        script, QWebEngineScript::MainWorld, [result](const QVariant& value) { *result = value; });
    if (!QTest::qWaitFor([&] { return result->has_value(); }, timeoutMs))
        return std::nullopt;
    return *result;
}

bool pageHasElement(QWebEnginePage* page, const char* elementId)
{
    const auto found = evaluate(
        page, QStringLiteral("document.getElementById('%1') !== null").arg(QString::fromLatin1(elementId)));
    return found && found->toBool();
}

LoadLog::LoadLog(QWebEnginePage* page)
    : QObject(page)
{
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
            m_succeeded.append(info.url());
    });
}

int LoadLog::succeeded(const QString& path, const QString& assetId) const
{
    return int(std::count_if(m_succeeded.cbegin(), m_succeeded.cend(), [&](const QUrl& url) {
        return url.path() == path
            && (assetId.isEmpty() || QUrlQuery(url).queryItemValue(QStringLiteral("asset_id")) == assetId);
    }));
}

} // namespace E2E
