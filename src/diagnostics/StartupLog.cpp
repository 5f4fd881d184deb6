#include "diagnostics/StartupLog.h"

Q_LOGGING_CATEGORY(lcStartup, "tessaro.startup", QtInfoMsg)
