#pragma once

#include <QApplication>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <optional>

class QAction;
class QMenu;
class QWebEnginePage;

// Driving the application the way a user does: controls are found by what a screen reader
// would call them, clicks and keys arrive through the window system like real input.
namespace E2E {

// The one visible control under `root` named `name`: its accessible name, or, for a control
// without one, its text. Null when there is none or more than one.
QWidget* control(QWidget* root, const QString& name);

template <typename T> T* control(QWidget* root, const QString& name)
{
    return qobject_cast<T*>(control(root, name));
}

// A shown window (dialog, alert, popup) of type T, or null.
template <typename T> T* shownWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<T*>(widget); window && window->isVisible())
            return window;
    }
    return nullptr;
}

// A press and release in the middle of `widget`, delivered to its window as real input is: a
// window-modal dialog blocks clicks on the window under it, a right click opens context menus.
void click(QWidget* widget, Qt::MouseButton button = Qt::LeftButton);

// Key presses carrying the text, one character at a time (QTest's keyClicks is Latin-1 only).
void typeText(QWidget* widget, const QString& text);

// Puts `text` on the clipboard and presses Ctrl+V in `editor`.
void paste(QWidget* editor, const QString& text);

// The open context menu, or null.
QMenu* openMenu();
QAction* menuAction(QMenu* menu, const QString& text);
// Clicks the item of `menu` showing `text`; false when there is none.
bool clickMenuItem(QMenu* menu, const QString& text);

// Runs `script` in the page's own world and returns its result; none on time-out.
std::optional<QVariant> evaluate(QWebEnginePage* page, const QString& script, int timeoutMs = 5000);
bool pageHasElement(QWebEnginePage* page, const char* elementId);

// The navigations of one page that ended well, in order.
class LoadLog : public QObject
{
public:
    explicit LoadLog(QWebEnginePage* page);

    // Finished loads of `path` (and, when given, asset_id `assetId`) since the log began.
    int succeeded(const QString& path, const QString& assetId = {}) const;

private:
    QList<QUrl> m_succeeded;
};

} // namespace E2E
