#pragma once

#include <QString>
#include <QUrl>

// Opens web addresses in the user's default browser. Only http and https URLs with a host are
// opened; anything else (file:, mailto:, custom schemes, text that is no URL) opens nothing,
// whether it comes from the build, a link or the update server.
namespace LinkOpener {
bool isOpenable(const QUrl& url);
// The same test for an address as text, read as open() reads it.
bool isOpenable(const QString& address);

// Returns whether the address was handed to the default handler.
bool open(const QString& address);
} // namespace LinkOpener
