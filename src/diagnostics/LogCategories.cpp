#include "diagnostics/LogCategories.h"

Q_LOGGING_CATEGORY(lcStorage, "tessaro.storage", QtInfoMsg)
Q_LOGGING_CATEGORY(lcViewModels, "tessaro.viewmodels", QtInfoMsg)
Q_LOGGING_CATEGORY(lcInbox, "tessaro.inbox", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDiagnostics, "tessaro.diagnostics", QtInfoMsg)
Q_LOGGING_CATEGORY(lcInstance, "tessaro.instance", QtInfoMsg)
