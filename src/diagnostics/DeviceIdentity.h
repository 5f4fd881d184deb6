#pragma once

#include <QString>
#include <QStringList>

namespace DeviceIdentity {
inline constexpr auto preferenceKey = "ZorbitDeviceUUID";

// The system's machine-id files, in the order they are tried.
QStringList standardMachineIdFiles();

// The computer's user-visible name (PrettyHostname), else the network host name.
QString computerName();
} // namespace DeviceIdentity

// The machine identifier: the first readable machine id of machineIdFiles as an upper-case
// canonical UUID, else the "ZorbitDeviceUUID" preference, else a new random UUID stored there.
// Any thread.
QString machineIdentifier(const QStringList& machineIdFiles = DeviceIdentity::standardMachineIdFiles());
