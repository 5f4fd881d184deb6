#include "screens/DestructiveMenu.h"

#include "screens/ScreenColors.h"

#include <QStyleOptionMenuItem>

namespace {
constexpr auto destructiveProperty = "destructive";
}

DestructiveMenu::DestructiveMenu(QWidget* parent)
    : QMenu(parent)
{
}

QAction* DestructiveMenu::addDestructiveAction(const QString& text)
{
    QAction* action = addAction(text);
    action->setProperty(destructiveProperty, true);
    return action;
}

bool DestructiveMenu::isDestructive(const QAction* action)
{
    return action && action->property(destructiveProperty).toBool();
}

void DestructiveMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const
{
    QMenu::initStyleOption(option, action);
    if (!isDestructive(action))
        return;
    const QColor red = ScreenColors::destructive(palette());
    for (auto role : { QPalette::Text, QPalette::WindowText, QPalette::ButtonText })
        option->palette.setColor(role, red);
    option->palette.setColor(QPalette::Highlight, red);
    option->palette.setColor(QPalette::HighlightedText, Qt::white);
}
