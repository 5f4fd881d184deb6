#pragma once

#include <QMenu>

// A context menu whose destructive items ("Xóa …") are drawn in the system red, highlighted
// on a red wash, the way desktop menus mark actions that remove something.
class DestructiveMenu : public QMenu
{
    Q_OBJECT

public:
    explicit DestructiveMenu(QWidget* parent = nullptr);

    QAction* addDestructiveAction(const QString& text);
    static bool isDestructive(const QAction* action);

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
};
