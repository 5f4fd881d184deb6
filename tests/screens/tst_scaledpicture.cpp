/*
 * Builds small PNG and JPEG pictures in memory, some with a forged size in their header, and
 * checks what ScaledPicture::decode() makes of them. The helpers encode a plain red image,
 * overwrite its size fields where asked and hand the bytes over through a QBuffer, so no picture
 * files are needed. Ordinary pictures must come back at the expected size; those that declare too
 * many pixels or need too much memory must come back null.
 */
#include "screens/ScaledPicture.h"

#include <QBuffer>
#include <QImageWriter>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
QByteArray encoded(const QImage& image, const char* format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

QImage filled(QSize size, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, format);
    image.fill(Qt::red);
    return image;
}

// Overwrites four bytes in place, highest byte first, as PNG stores its numbers: 30000 is 0x7530
// and becomes 00 00 75 30. The array must already reach to `at + 3`.
void put32(QByteArray& bytes, qsizetype at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (24 - 8 * i));
}

quint32 crc32(QByteArrayView data)
{
    quint32 crc = 0xffffffffu;
    for (char byte : data) {
        crc ^= quint8(byte);
        // One bit at a time: `0u - (crc & 1u)` is all ones when the low bit is set and zero
        // otherwise, so the polynomial is mixed in only for a set bit.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small PNG whose header claims `size`; its pixel data is far too short for it.
QByteArray pngClaiming(QSize size, QImage::Format format = QImage::Format_RGB32)
{
    QByteArray bytes = encoded(filled(QSize(16, 16), format), "png");
    // The IHDR chunk: length at 8, type at 12, width and height at 16 and 20, CRC at 29.
    put32(bytes, 16, quint32(size.width()));
    put32(bytes, 20, quint32(size.height()));
    // The sum covers the chunk's type and data, 4 + 13 = 17 bytes, but not its length. It has to
    // come after both sizes are written: with a stale sum the picture could be refused as corrupt,
    // not for its size.
    put32(bytes, 29, crc32(QByteArrayView(bytes).sliced(12, 17)));
    return bytes;
}

// A small JPEG whose frame header claims `size`. Its scan ends early, which the decoder makes
// up with grey: such a picture decodes unless it is refused.
QByteArray jpegClaiming(QSize size, bool progressive = false)
{
    QByteArray bytes = encoded(filled(QSize(16, 16)), "jpeg", progressive);
    // Walks the segments from just after the two-byte start marker. Each holds 0xff, the marker, a
    // two-byte length that counts itself, then data; in a frame header that is the precision, the
    // height, then the width. The bound keeps byte `at + 8` in range.
    for (qsizetype at = 2; at + 9 < bytes.size();) {
        const quint8 marker = quint8(bytes[at + 1]);
        if (marker == 0xc0 || marker == 0xc2) {
            // Two bytes a side, so neither side may exceed 65535.
            bytes[at + 5] = char(size.height() >> 8);
            bytes[at + 6] = char(size.height());
            bytes[at + 7] = char(size.width() >> 8);
            bytes[at + 8] = char(size.width());
            return bytes;
        }
        at += 2 + (quint8(bytes[at + 2]) << 8 | quint8(bytes[at + 3]));
    }
    return {};
}

QImage decode(QByteArray bytes, QSize size, Qt::AspectRatioMode mode = Qt::KeepAspectRatioByExpanding)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return ScaledPicture::decode(buffer, size, mode);
}
} // namespace

class TestScaledPicture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ordinaryPicturesDecode_data()
    {
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QSize>("decoded");
        QTest::addColumn<bool>("red");
        const QImage wide = filled(QSize(300, 200));
        // Covering 64×64 scales 300×200 by its height, 64 / 200, to 96×64; fitting 90×90 below
        // scales by its width, 90 / 300, to 90×60.
        QTest::newRow("png scaled to cover") << encoded(wide, "png") << QSize(64, 64)
                                             << int(Qt::KeepAspectRatioByExpanding) << QSize(96, 64) << true;
        QTest::newRow("jpeg scaled to cover") << encoded(wide, "jpeg") << QSize(64, 64)
                                              << int(Qt::KeepAspectRatioByExpanding) << QSize(96, 64) << true;
        QTest::newRow("progressive jpeg scaled to fit") << encoded(wide, "jpeg", true) << QSize(90, 90)
                                                        << int(Qt::KeepAspectRatio) << QSize(90, 60) << true;
        QTest::newRow("no size: as it is")
            << encoded(wide, "png") << QSize() << int(Qt::KeepAspectRatio) << QSize(300, 200) << true;
        QTest::newRow("smaller than drawn: as it is")
            << encoded(filled(QSize(32, 32)), "jpeg") << QSize(64, 64) << int(Qt::KeepAspectRatioByExpanding)
            << QSize(32, 32) << true;
        const QSize largest(ScaledPicture::maxSide, ScaledPicture::maxSide);
        // Exactly at the limit, these must still decode. Their missing scan is filled with grey,
        // so only the size is checked.
        QTest::newRow("the largest square, scaled")
            << jpegClaiming(largest) << QSize(64, 64) << int(Qt::KeepAspectRatio) << QSize(64, 64) << false;
        QTest::newRow("the largest square, full size")
            << jpegClaiming(largest) << QSize() << int(Qt::KeepAspectRatio) << largest << false;
    }
    void ordinaryPicturesDecode()
    {
        QFETCH(QByteArray, picture);
        QFETCH(QSize, size);
        QFETCH(int, mode);
        QFETCH(QSize, decoded);
        QFETCH(bool, red);
        const QImage image = decode(picture, size, Qt::AspectRatioMode(mode));
        // A refused picture has size 0×0 and fails here, before any pixel is read.
        QCOMPARE(image.size(), decoded);
        if (red) {
            const QColor middle = image.pixelColor(image.rect().center());
            QVERIFY2(
                middle.red() > 200 && middle.green() < 60 && middle.blue() < 60, qPrintable(middle.name()));
        }
    }

    // Each of these JPEGs decodes, taking seconds and up to gigabytes, under Qt's own limit.
    void hugeDeclaredSizesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<QSize>("size");
        const QSize huge(30'000, 30'000);
        QTest::newRow("png, scaled") << pngClaiming(huge) << QSize(64, 64);
        QTest::newRow("jpeg, scaled") << jpegClaiming(huge) << QSize(64, 64);
        QTest::newRow("progressive jpeg, scaled") << jpegClaiming(huge, true) << QSize(64, 64);
        QTest::newRow("one column more than the largest square")
            << jpegClaiming(QSize(ScaledPicture::maxSide + 1, ScaledPicture::maxSide)) << QSize(64, 64);
    }
    void hugeDeclaredSizesAreRefused()
    {
        QFETCH(QByteArray, picture);
        QFETCH(QSize, size);
        // An empty array, which jpegClaiming() gives when it finds no frame header, could also
        // decode to null and pass for the wrong reason.
        QVERIFY(!picture.isEmpty());
        QVERIFY(decode(picture, size).isNull());
    }

    // Within the pixel count, a 16-bit PNG needs 8 bytes a pixel: 94 MiB here, which Qt's own
    // limit would allocate.
    void memoryBeyondTheLimitIsRefused()
    {
        // A null picture alone could also come from the missing pixel data; Qt Test fails the test
        // if this warning never comes, which ties the refusal to the limit. At 4 bytes a pixel the
        // same size would take 49,152,000 bytes and stay under it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"allocation limit of 64 megabytes"_s));
        QVERIFY(decode(pngClaiming(QSize(4096, 3000), QImage::Format_RGBA64), QSize(64, 64)).isNull());
    }
};

QTEST_GUILESS_MAIN(TestScaledPicture)
#include "tst_scaledpicture.moc"
