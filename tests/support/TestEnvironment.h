#pragma once

#include <QString>

namespace TestEnvironment {
// Sets the application's organization and name and installs the day's log, as main() does, so
// QSettings and the data folder resolve to the test's own throwaway HOME.
void setUpApplication();

// The data folder of the application inside the throwaway HOME.
QString dataFolder();

// True when the process runs inside tests/support/isolated (its own HOME and session bus).
bool isIsolated();
} // namespace TestEnvironment
