#pragma once

#include <QImage>
#include <QSize>

class QIODevice;

namespace ScaledPicture {
// Page pictures are avatars drawn a few dozen points across; none needs more than this square.
constexpr int maxSide = 4096;

// The picture `device` holds, no larger than it is drawn: scaled smoothly to `size` (device
// pixels) as `mode` fits it there, while it is decoded where the format allows it (JPEG) and
// right after otherwise, so that the full-size image is never kept. A picture smaller than that
// stays as it is. Null when it does not decode, and when it declares more pixels than a
// maxSide square or its decoder would need more memory than such a square at 32 bits a pixel:
// those are refused before anything is allocated.
QImage decode(QIODevice& device, const QSize& size, Qt::AspectRatioMode mode);
} // namespace ScaledPicture
