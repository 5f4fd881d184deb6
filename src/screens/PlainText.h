#pragma once

#include <QString>

class QWidget;

// Outside text (a Page's name or id, an account name, a server's or the keychain's message) is
// shown as the characters it holds, never as markup. Labels and message boxes take
// Qt::PlainText; tooltips and a message box's informative text have no such setting: Qt shows
// them as rich text whenever Qt::mightBeRichText() says so.
namespace PlainText {
// The text that, shown where Qt guesses the format (Qt::AutoText), reads back as `text` itself:
// `text` unchanged where Qt would show it as plain text already, else escaped markup.
QString forAutoText(const QString& text);

// Sets `text` as the widget's tooltip, shown as plain text.
void setToolTip(QWidget* widget, const QString& text);
} // namespace PlainText
