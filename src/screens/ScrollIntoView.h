#pragma once

class QFocusEvent;
class QWidget;

// Scrolls the nearest enclosing scroll area so that `widget` is in view when it takes the
// keyboard focus by Tab, Backtab or an arrow key, so a rail's hidden badges can be reached from
// the keyboard.
void scrollIntoViewOnKeyboardFocus(QWidget* widget, const QFocusEvent* event);
