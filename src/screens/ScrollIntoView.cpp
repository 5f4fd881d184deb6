#include "screens/ScrollIntoView.h"

#include <QFocusEvent>
#include <QScrollArea>

void scrollIntoViewOnKeyboardFocus(QWidget* widget, const QFocusEvent* event)
{
    // Qt::OtherFocusReason: an arrow key moved the focus along the rail (RovingFocus).
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason && reason != Qt::OtherFocusReason)
        return;
    for (QWidget* ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(ancestor)) {
            scroll->ensureWidgetVisible(widget, 0, 8);
            return;
        }
    }
}
