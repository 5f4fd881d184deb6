#pragma once

#include "screens/RoundedPanel.h"

#include <QString>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;

// A line across the window that tells the user what happened and offers what can be done about
// it: a symbol, the text (plain text, selectable, so a path can be copied), buttons, and a close
// button. Its owner decides when it shows and goes; closing only asks for that.
class MessageBar : public RoundedPanel
{
    Q_OBJECT

public:
    enum class Kind { information, warning };

    static constexpr auto closeText = "Đóng";

    explicit MessageBar(Kind kind, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    // A button before the close button, in the order added.
    QPushButton* addButton(const QString& text);
    QToolButton* closeButton() const { return m_close; }

Q_SIGNALS:
    void closeRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColors();

    Kind m_kind;
    QLabel* m_symbol = nullptr;
    QLabel* m_text = nullptr;
    QHBoxLayout* m_buttons = nullptr;
    QToolButton* m_close = nullptr;
};
