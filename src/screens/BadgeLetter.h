#pragma once

#include <QString>

// The letter a badge shows for a name: its first user-perceived character (a letter with all
// its combining marks), upper-cased, which may give more than one letter ("ß" gives "SS").
// `whenEmpty` for an empty name. Nothing is trimmed: a leading space gives a blank badge.
QString badgeLetter(const QString& name, const QString& whenEmpty);

#include <QStringList>

// What a badge tells a screen reader about its state, as one phrase: the states in order,
// separated by commas, the first capitalised ("Đang chọn, proxy đang bật"); empty for none.
QString badgeDescription(const QStringList& states);
