#include "screens/BadgeLetter.h"

#include <QTextBoundaryFinder>

QString badgeLetter(const QString& name, const QString& whenEmpty)
{
    if (name.isEmpty())
        return whenEmpty;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    qsizetype end = finder.toNextBoundary();
    if (end <= 0)
        end = name.size();
    return name.left(end).toUpper();
}

QString badgeDescription(const QStringList& states)
{
    QString phrase = states.join(QLatin1StringView(", "));
    if (!phrase.isEmpty())
        phrase[0] = phrase.at(0).toUpper();
    return phrase;
}
