#pragma once

#include <QLoggingCategory>

// "tessaro.startup": the moments of a start (the window's first frame, the inbox library
// loaded, the first page of an inbox loaded). Off unless asked for, as Qt's own categories are:
//     QT_LOGGING_RULES="tessaro.startup.debug=true" tessaro
// "%{time boot}" in QT_MESSAGE_PATTERN gives each line the steady clock's reading.
Q_DECLARE_LOGGING_CATEGORY(lcStartup)
