#pragma once

#include <QString>
#include <QTest>
#include <QTextDocument>

// Names and messages from outside (the Graph API, the support server, what a user typed) that
// would turn into markup if a widget took them for rich text.
namespace OutsideText {

// One column, "text", with a row per hostile text.
inline void hostileRows()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("local picture") << QStringLiteral("<img src=file:///etc/hosts>");
    QTest::newRow("bold") << QStringLiteral("<b>bold</b>");
    QTest::newRow("entity") << QStringLiteral("&amp;");
    QTest::newRow("escaped tag") << QStringLiteral("&lt;3 Shop");
    QTest::newRow("markup, then a line break") << QStringLiteral("<i>Hoa</i>  Mai\n<b>Shop</b>");
    QTest::newRow("line break, then markup") << QStringLiteral("Hoa\n<b>Mai</b>");
}

// What Qt shows for `text` where it guesses the format (a tooltip, a message box's informative
// text): the text itself unless it looks like markup, else the markup rendered.
inline QString shownAsAutoText(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

} // namespace OutsideText
