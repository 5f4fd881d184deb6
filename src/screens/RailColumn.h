#pragma once

class QScrollArea;
class QVBoxLayout;
class QWidget;

// The scrolling column of badges that both rails stand on: no frame, no scroll bars (a rail is
// too narrow for one; the wheel and keyboard focus still scroll it), transparent, badges
// centred from the top.
struct RailColumn
{
    QScrollArea* scrollArea;
    QVBoxLayout* badges;

    static RailColumn make(int verticalMargin, int spacing);
};
