#pragma once

#include <QLoggingCategory>

// One logging category per subsystem. Info and above are on by default and land in the day's
// log (see AppLogger.h); debug is off unless asked for, as with Qt's own categories:
//     QT_LOGGING_RULES="tessaro.storage.debug=true" tessaro
// The start-up moments have their own category in StartupLog.h.
Q_DECLARE_LOGGING_CATEGORY(lcStorage)
Q_DECLARE_LOGGING_CATEGORY(lcViewModels)
Q_DECLARE_LOGGING_CATEGORY(lcInbox)
Q_DECLARE_LOGGING_CATEGORY(lcDiagnostics)
// The one-instance guard of the application.
Q_DECLARE_LOGGING_CATEGORY(lcInstance)
