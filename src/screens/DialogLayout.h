#pragma once

#include <QString>

class QDialog;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;
class RailToolButton;

// The frame the account and add-page dialogs share: a title row with a close button over a
// hairline, then a scrolling column that holds the dialog's fields.
namespace DialogLayout {
struct Header
{
    QLabel* title;
    RailToolButton* closeButton; // rejects the dialog
};
Header addHeader(
    QDialog& dialog, QVBoxLayout& root, const QString& title, const QString& closeToolTip, int margin);

struct Body
{
    QScrollArea* scroll; // the caller sets content on it once the column is filled
    QWidget* content;
    QVBoxLayout* column;
};
Body makeBody(int margin, int spacing);
} // namespace DialogLayout
