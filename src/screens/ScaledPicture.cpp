#include "screens/ScaledPicture.h"

#include <QImageReader>

namespace ScaledPicture {

namespace {
constexpr qint64 maxPixels = qint64(maxSide) * maxSide;
// In MiB, as the reader takes it: a maxSide square at 32 bits a pixel.
constexpr int allocationLimit = int(maxPixels * 4 / (1024 * 1024));
} // namespace

QImage decode(QIODevice& device, const QSize& size, Qt::AspectRatioMode mode)
{
    QImageReader reader(&device);
    // The reader's limit covers the image it allocates, which for a JPEG decoded scaled is the
    // reduced one; the decoder's own buffers still grow with the declared size (a progressive
    // JPEG keeps all its coefficients), so the declared size is checked first as well.
    reader.setAllocationLimit(allocationLimit);
    const QSize full = reader.size();
    if (full.isValid() && qint64(full.width()) * full.height() > maxPixels)
        return {};
    if (full.isValid() && !size.isEmpty()) {
        const QSize scaled = full.scaled(size, mode);
        if (qint64(scaled.width()) * scaled.height() < qint64(full.width()) * full.height())
            reader.setScaledSize(scaled);
    }
    return reader.read();
}

} // namespace ScaledPicture
