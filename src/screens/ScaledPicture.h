#pragma once

#include <QImage>
#include <QSize>

class QIODevice;

namespace ScaledPicture {
// The picture `device` holds, no larger than it is drawn: scaled smoothly to `size` (device
// pixels) as `mode` fits it there, while it is decoded where the format allows it (JPEG) and
// right after otherwise, so that the full-size image is never kept. A picture smaller than that
// stays as it is. Null when it does not decode.
QImage decode(QIODevice& device, const QSize& size, Qt::AspectRatioMode mode);
} // namespace ScaledPicture
