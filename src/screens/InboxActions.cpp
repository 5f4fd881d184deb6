#include "screens/InboxActions.h"

#include "inbox/InboxPane.h"

#include <QAction>
#include <QKeySequence>

namespace {
// The platform's keys for a standard command first, then the extra ones, each once.
QList<QKeySequence> keys(QKeySequence::StandardKey standard, const QList<QKeySequence>& extra)
{
    QList<QKeySequence> list = QKeySequence::keyBindings(standard);
    for (const QKeySequence& key : extra) {
        if (!list.contains(key))
            list.append(key);
    }
    return list;
}
} // namespace

InboxActions::InboxActions(QObject* parent)
    : QObject(parent)
{
    m_goHome = makeAction(
        "goHomeAction", goHomeTitle, { QKeySequence(Qt::ALT | Qt::Key_Home) }, &InboxPane::goHome);
    m_reload = makeAction("reloadAction", reloadTitle,
        keys(QKeySequence::Refresh, { QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R) }),
        &InboxPane::reload);
    // Ctrl+= is the same key as Ctrl++ without Shift on most layouts.
    m_zoomIn = makeAction("zoomInAction", zoomInTitle,
        keys(QKeySequence::ZoomIn,
            { QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal) }),
        &InboxPane::zoomIn);
    m_zoomOut = makeAction("zoomOutAction", zoomOutTitle,
        keys(QKeySequence::ZoomOut, { QKeySequence(Qt::CTRL | Qt::Key_Minus) }), &InboxPane::zoomOut);
    m_actualSize = makeAction(
        "actualSizeAction", actualSizeTitle, { QKeySequence(Qt::CTRL | Qt::Key_0) }, &InboxPane::resetZoom);
    m_focusSearchField = makeAction("focusSearchFieldAction", focusSearchFieldTitle,
        { QKeySequence(Qt::CTRL | Qt::Key_K) }, &InboxPane::focusSearchField);
    m_goBack = makeAction("goBackAction", goBackTitle,
        keys(QKeySequence::Back, { QKeySequence(Qt::ALT | Qt::Key_Left) }), &InboxPane::goBack);
    m_goForward = makeAction("goForwardAction", goForwardTitle,
        keys(QKeySequence::Forward, { QKeySequence(Qt::ALT | Qt::Key_Right) }), &InboxPane::goForward);
    m_find = makeAction("findAction", findTitle,
        keys(QKeySequence::Find, { QKeySequence(Qt::CTRL | Qt::Key_F) }), &InboxPane::find);
}

QAction* InboxActions::makeAction(const char* objectName, const char* title,
    const QList<QKeySequence>& shortcuts, void (InboxPane::*command)())
{
    auto* action = new QAction(QString::fromUtf8(title), this);
    action->setObjectName(QString::fromLatin1(objectName));
    action->setShortcuts(shortcuts);
    // Wherever the focus is in the window, the web view included.
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [this, command] {
        if (m_pane)
            (m_pane->*command)();
    });
    return action;
}

QList<QAction*> InboxActions::all() const
{
    return { m_goHome, m_reload, m_zoomIn, m_zoomOut, m_actualSize, m_focusSearchField, m_goBack, m_goForward,
        m_find };
}

InboxPane* InboxActions::pane() const
{
    return m_pane;
}

void InboxActions::setPane(InboxPane* pane)
{
    m_pane = pane;
}
