/*
 * Checks how SymbolIcon draws its named symbols, by reading the pixels of the finished pixmaps.
 * Two data-driven tests run over the shared list of symbols, so a symbol missing from it is not
 * tested there. Pixmaps pass through pixelsOf(), which gives one known format, and then through
 * helpers that judge coverage and colour. The last test does the same for a ThemedLabel whose
 * symbol must follow palette changes.
 */
#include "screens/SymbolIcon.h"
#include "screens/ThemedLabel.h"

#include <QApplication>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
const QStringList symbols { Symbol::home, Symbol::reload, Symbol::zoomIn, Symbol::zoomOut, Symbol::moon,
    Symbol::sun, Symbol::palette, Symbol::plus, Symbol::closeCircle, Symbol::shieldCheck, Symbol::warning,
    Symbol::info, Symbol::arrowLeft, Symbol::conversation, Symbol::message, Symbol::messageDots,
    Symbol::messageAlert, Symbol::send, Symbol::globe, Symbol::heart };

// Premultiplied, as drawn: a pixel of colour c at coverage a holds c × a.
QImage pixelsOf(const QPixmap& pixmap)
{
    // QImage::pixel() returns this format's stored values without dividing the alpha out, which is
    // what strayPixel() reckons with.
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

int paintedPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

// Empty when every painted pixel is `color` at its coverage; else the first that is not.
QString strayPixel(const QImage& image, const QColor& color)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            const int alpha = qAlpha(pixel);
            // Allows for rounding by one step. With alpha 102 a green of 81 should be stored as 81
            // × 102 / 255 = 32.4, so 32 passes. At alpha 0 the wanted value is 0, so colour left
            // over in an unpainted pixel is caught too.
            const auto off = [alpha](int channel, int wanted) {
                return std::abs(channel - wanted * alpha / 255.0) > 1.0;
            };
            if (off(qRed(pixel), color.red()) || off(qGreen(pixel), color.green())
                || off(qBlue(pixel), color.blue()))
                return u"(%1, %2) is #%3"_s.arg(x).arg(y).arg(pixel, 8, 16, QChar(u'0'));
        }
    }
    return {};
}
} // namespace

class TestSymbolIcon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everySymbolIsInTheResources_data();
    void everySymbolIsInTheResources();
    void aSymbolIsDrawnAtTheAskedSizeAndRatio_data();
    void aSymbolIsDrawnAtTheAskedSizeAndRatio();
    void everyPaintedPixelTakesTheColour_data();
    void everyPaintedPixelTakesTheColour();
    void eachLookIsDrawnOnce();
    void anIconDrawsForTheRatioItIsAskedFor();
    void aLabelsSymbolFollowsThePalette();
};

void TestSymbolIcon::everySymbolIsInTheResources_data()
{
    QTest::addColumn<QString>("name");
    for (const QString& name : symbols)
        QTest::newRow(qPrintable(name)) << name;
}

void TestSymbolIcon::everySymbolIsInTheResources()
{
    QFETCH(QString, name);
    // Checked on its own first, so that a missing resource is told apart from a file that draws
    // nothing.
    QVERIFY(QFile::exists(u":/symbols/"_s + name + u".svg"_s));
    const QPixmap glyph = SymbolIcon::glyph(name, 16, Qt::black, 1.0);
    QVERIFY(!glyph.isNull());
    QVERIFY(paintedPixels(pixelsOf(glyph)) > 0);
}

void TestSymbolIcon::aSymbolIsDrawnAtTheAskedSizeAndRatio_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QSize>("pixels");
    QTest::newRow("home, 16 at 1") << Symbol::home << 16 << 1.0 << QSize(16, 16);
    QTest::newRow("home, 16 at 2") << Symbol::home << 16 << 2.0 << QSize(32, 32);
    // 13 × 1.5 is 19.5, which must become 20 whole pixels; the width check in the test allows for
    // it, as 20 / 1.5 is 13.33, not 13.
    QTest::newRow("send, 13 at 1.5") << Symbol::send << 13 << 1.5 << QSize(20, 20);
    QTest::newRow("conversation, 48 at 1.25") << Symbol::conversation << 48 << 1.25 << QSize(60, 60);
}

void TestSymbolIcon::aSymbolIsDrawnAtTheAskedSizeAndRatio()
{
    QFETCH(QString, name);
    QFETCH(int, size);
    QFETCH(qreal, ratio);
    QFETCH(QSize, pixels);
    const QPixmap glyph = SymbolIcon::glyph(name, size, Qt::black, ratio);
    // Drawn in the screen's own pixels, not scaled up from a smaller picture.
    QCOMPARE(glyph.size(), pixels);
    QCOMPARE(glyph.devicePixelRatio(), ratio);
    QVERIFY(qAbs(glyph.deviceIndependentSize().width() - size) < 1);
    const QImage image = pixelsOf(glyph);
    // More than one row's worth of pixels, so a few stray dots are not enough.
    QVERIFY(paintedPixels(image) > pixels.width());
    // Part of it is wholly covered: sharp, not blurred by scaling.
    bool solid = false;
    for (int y = 0; y < image.height() && !solid; ++y)
        for (int x = 0; x < image.width() && !solid; ++x)
            solid = qAlpha(image.pixel(x, y)) == 255;
    QVERIFY(solid);
}

void TestSymbolIcon::everyPaintedPixelTakesTheColour_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("color");
    for (const QString& name : symbols) {
        QTest::addRow("%s, red", qPrintable(name)) << name << QColor(0xD0, 0x20, 0x30);
        QTest::addRow("%s, faint green", qPrintable(name)) << name << QColor(0x0F, 0x51, 0x32, 102);
    }
}

void TestSymbolIcon::everyPaintedPixelTakesTheColour()
{
    QFETCH(QString, name);
    QFETCH(QColor, color);
    // Large enough for every symbol's strokes to cover whole pixels.
    const QImage image = pixelsOf(SymbolIcon::glyph(name, 24, color, 2.0));
    QVERIFY(paintedPixels(image) > 0);
    // strayPixel() multiplies by each pixel's own alpha, which already carries the faintness of
    // the colour, so the colour to compare with is the full one.
    QColor opaque = color;
    opaque.setAlpha(255);
    const QString stray = strayPixel(image, opaque);
    QVERIFY2(stray.isEmpty(), qPrintable(stray));
    // A faint colour stays faint.
    int mostOpaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            mostOpaque = std::max(mostOpaque, qAlpha(image.pixel(x, y)));
    QCOMPARE(mostOpaque, color.alpha());
}

void TestSymbolIcon::eachLookIsDrawnOnce()
{
    // Copies of a QPixmap share a cacheKey() and a newly drawn one gets its own, so equal keys
    // mean that the second call handed out the same picture. Colour and ratio must each lead to a
    // separate one.
    const QPixmap first = SymbolIcon::glyph(Symbol::plus, 16, Qt::darkGreen, 1.0);
    QCOMPARE(SymbolIcon::glyph(Symbol::plus, 16, Qt::darkGreen, 1.0).cacheKey(), first.cacheKey());
    QVERIFY(SymbolIcon::glyph(Symbol::plus, 16, Qt::darkRed, 1.0).cacheKey() != first.cacheKey());
    QVERIFY(SymbolIcon::glyph(Symbol::plus, 16, Qt::darkGreen, 2.0).cacheKey() != first.cacheKey());
}

void TestSymbolIcon::anIconDrawsForTheRatioItIsAskedFor()
{
    const QColor ink(0x20, 0x40, 0xA0);
    const QIcon icon = SymbolIcon::icon(Symbol::shieldCheck, ink);
    QVERIFY(!icon.isNull());
    const QPixmap pixmap = icon.pixmap(QSize(16, 16), 2.0);
    QCOMPARE(pixmap.size(), QSize(32, 32));
    QCOMPARE(pixmap.devicePixelRatio(), 2.0);
    const QImage image = pixelsOf(pixmap);
    // Pixel for pixel the glyph drawn at ratio 2, so the icon cannot have scaled up a picture made
    // for ratio 1.
    QCOMPARE(image, pixelsOf(SymbolIcon::glyph(Symbol::shieldCheck, 16, ink, 2.0)));
    QVERIFY(SymbolIcon::icon(u"no-such-symbol"_s, ink).isNull());
}

void TestSymbolIcon::aLabelsSymbolFollowsThePalette()
{
    QWidget parent;
    auto* label = ThemedLabel::symbol(
        Symbol::info, 12, [](const QPalette& palette) { return palette.color(QPalette::WindowText); },
        &parent);
    QPalette palette = parent.palette();
    for (const QColor& color : { QColor(0x11, 0x22, 0x33), QColor(0xEE, 0x44, 0x44) }) {
        palette.setColor(QPalette::WindowText, color);
        parent.setPalette(palette);
        // Read right after setPalette(), with no event loop turn between, so the label must have
        // redrawn by then. The second colour shows that it follows a later change too, not just
        // the first.
        const QImage image = pixelsOf(label->pixmap());
        QVERIFY(paintedPixels(image) > 0);
        const QString stray = strayPixel(image, color);
        QVERIFY2(stray.isEmpty(), qPrintable(stray));
    }
}

// QPixmap and QWidget need the QApplication that this macro creates.
QTEST_MAIN(TestSymbolIcon)
#include "tst_symbolicon.moc"
