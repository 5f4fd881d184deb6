#pragma once

#include <QString>

// The machine identifier: the system's machine id as an upper-case canonical UUID, else the
// "ZorbitDeviceUUID" preference, else a new random UUID stored there. Any thread.
QString getDeviceUUID();

namespace DeviceIdentity {
inline constexpr auto preferenceKey = "ZorbitDeviceUUID";

// The machine-id files, in the order they are tried; tests may point them elsewhere.
void setMachineIdFilesForTesting(const QStringList& paths);

// The computer's user-visible name (PrettyHostname), else the network host name.
QString computerName();
}
