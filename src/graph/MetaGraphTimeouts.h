#pragma once

#include <chrono>

// How long a Graph API request may take before it fails as a time-out: `withoutProgress` with no
// byte moving either way (Qt's transfer time-out), `whole` from start to end. Whoever makes a
// client passes them on; the defaults are the application's.
struct MetaGraphTimeouts
{
    std::chrono::milliseconds withoutProgress = std::chrono::seconds(30);
    std::chrono::milliseconds whole = std::chrono::seconds(60);
};
