#include "screens/ScaledPicture.h"

#include <QImageReader>

namespace ScaledPicture {

QImage decode(QIODevice& device, const QSize& size, Qt::AspectRatioMode mode)
{
    QImageReader reader(&device);
    const QSize full = reader.size();
    if (full.isValid() && !size.isEmpty()) {
        const QSize scaled = full.scaled(size, mode);
        if (qint64(scaled.width()) * scaled.height() < qint64(full.width()) * full.height())
            reader.setScaledSize(scaled);
    }
    return reader.read();
}

} // namespace ScaledPicture
