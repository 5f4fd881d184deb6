#pragma once

#include "core/AppError.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The reply of "/api/support/upload-log": "success" required, "message" optional. An upload
// answered with "success": false fails as a "Service" error (code 200) carrying the server's
// "message" (or a text of our own when it has none).
struct SimpleResponse
{
    bool success = false;
    std::optional<QString> message;

    static Result<SimpleResponse> fromJson(const QByteArray& body);
};

namespace SupportLogUpload {
// More user-visible characters than this and only the newest lines are sent.
inline constexpr qsizetype sizeLimit = 50000;
inline constexpr qsizetype linesKept = 200;
inline constexpr auto truncatedMarker = "[...truncated...]\n";
// The most characters of a refusal's "message" that are shown.
inline constexpr qsizetype refusalMessageLimit = 500;

// The log text as it is sent: unchanged up to the limit; beyond it the marker followed by the
// last 200 pieces between line feeds (a final line feed makes the last, empty piece).
QString contentForUpload(const QString& log);

// Characters as the user sees them (grapheme clusters), not UTF-16 units or bytes.
qsizetype visibleLength(const QString& text);

// {"uuid", "filename", "content"} as compact JSON.
QByteArray requestBody(const QString& uuid, const QString& filename, const QString& content);
} // namespace SupportLogUpload
