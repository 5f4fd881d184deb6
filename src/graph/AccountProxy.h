#pragma once

#include "records/Account.h"

#include <QNetworkProxy>

// The proxy an account's traffic must take: its HTTP proxy, with user and password, when it is
// switched on; DefaultProxy (the application's settings, which follow the desktop) when it is
// off. A proxy switched on without a usable address comes out as an HttpProxy without a host,
// which every user of it must fail rather than go around.
QNetworkProxy accountProxy(const Account& account);

// True for the unusable proxy above.
bool isUnusableProxy(const QNetworkProxy& proxy);
