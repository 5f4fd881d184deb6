#include "screens/ScrollIntoView.h"

#include <QFocusEvent>
#include <QScrollArea>

void scrollIntoViewOnKeyboardFocus(QWidget* widget, const QFocusEvent* event)
{
    if (event->reason() != Qt::TabFocusReason && event->reason() != Qt::BacktabFocusReason)
        return;
    for (QWidget* ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(ancestor)) {
            scroll->ensureWidgetVisible(widget, 0, 8);
            return;
        }
    }
}
