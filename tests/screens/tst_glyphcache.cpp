#include "screens/GlyphCache.h"
#include "screens/SymbolIcon.h"

#include <QDataStream>
#include <QFile>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// A glyph with soft edges: partly transparent pixels must come back exactly, premultiplied.
QPixmap sampleGlyph(int side, qreal ratio, QColor colour)
{
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(1, 1, side - 2, side - 2));
    return pixmap;
}

QImage pixelsOf(const QPixmap& pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
}

class TestGlyphCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aSecondStartFindsTheGlyphsTheFirstSaved();
    void aFileItCannotTrustIsDrawnAnew_data();
    void aFileItCannotTrustIsDrawnAnew();
    void symbolsAreDrawnOnceAndSavedForTheNextStart();

private:
    QTemporaryDir m_dir;
};

void TestGlyphCache::aSecondStartFindsTheGlyphsTheFirstSaved()
{
    const QString path = m_dir.filePath(u"whole.cache"_s);
    const QPixmap small = sampleGlyph(16, 1, QColor(200, 40, 40, 180));
    const QPixmap sharp = sampleGlyph(22, 2, QColor(20, 120, 220));
    {
        GlyphCache first(path, u"themes A"_s);
        first.insert(u"small"_s, small);
        first.insert(u"sharp"_s, sharp);
        QVERIFY(first.save());
    }
    GlyphCache second(path, u"themes A"_s);
    QCOMPARE(second.count(), 2);
    const QPixmap foundSmall = second.find(u"small"_s);
    const QPixmap foundSharp = second.find(u"sharp"_s);
    QCOMPARE(pixelsOf(foundSmall), pixelsOf(small));
    QCOMPARE(pixelsOf(foundSharp), pixelsOf(sharp));
    QCOMPARE(foundSharp.devicePixelRatio(), 2.0);
    QCOMPARE(foundSharp.deviceIndependentSize(), QSizeF(22, 22));
    QVERIFY(second.find(u"never drawn"_s).isNull());
}

void TestGlyphCache::aFileItCannotTrustIsDrawnAnew_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("other themes") << u"signature"_s;
    QTest::newRow("cut short") << u"truncate"_s;
    QTest::newRow("not a cache") << u"garbage"_s;
    QTest::newRow("empty") << u"empty"_s;
    QTest::newRow("a glyph larger than any symbol") << u"huge"_s;
}

void TestGlyphCache::aFileItCannotTrustIsDrawnAnew()
{
    QFETCH(QString, damage);
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + u".cache"_s);
    {
        GlyphCache first(path, u"themes A"_s);
        first.insert(u"plus"_s, sampleGlyph(16, 1, Qt::red));
        QVERIFY(first.save());
    }
    QString readingSignature = u"themes A"_s;
    QFile file(path);
    if (damage == u"signature"_s) {
        readingSignature = u"themes B"_s;
    } else if (damage == u"truncate"_s) {
        QVERIFY(file.resize(file.size() / 2));
    } else if (damage == u"garbage"_s) {
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(300, '\x7f'));
        file.close();
    } else if (damage == u"empty"_s) {
        QVERIFY(file.resize(0));
    } else if (damage == u"huge"_s) {
        // The header of a real file, then one entry that claims to be 100,000 pixels wide.
        QVERIFY(file.open(QIODevice::WriteOnly));
        QDataStream out(&file);
        out.setVersion(QDataStream::Qt_6_4);
        out << quint32(0x54534731) << u"themes A"_s << qint32(1) << u"plus"_s << qint32(100000) << qint32(1)
            << qreal(1) << QByteArray(16, 'x');
        file.close();
    }

    GlyphCache second(path, readingSignature);
    QVERIFY(second.find(u"plus"_s).isNull());
    QCOMPARE(second.count(), 0);

    // Its replacement is written whole and read back.
    const QPixmap redrawn = sampleGlyph(16, 1, Qt::blue);
    second.insert(u"plus"_s, redrawn);
    QVERIFY(second.save());
    GlyphCache third(path, readingSignature);
    QCOMPARE(pixelsOf(third.find(u"plus"_s)), pixelsOf(redrawn));
}

void TestGlyphCache::symbolsAreDrawnOnceAndSavedForTheNextStart()
{
    const QString file
        = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u"/Tessaro/symbols.cache"_s;
    QFile::remove(file);
    const QPixmap first = SymbolIcon::glyph(Symbol::plus, 16, Qt::darkGreen, 1.0);
    QVERIFY(!first.isNull());
    QCOMPARE(SymbolIcon::glyph(Symbol::plus, 16, Qt::darkGreen, 1.0).cacheKey(), first.cacheKey());
    QVERIFY(SymbolIcon::glyph(Symbol::plus, 16, Qt::darkRed, 1.0).cacheKey() != first.cacheKey());
    // Written once the burst of drawing is over, not with every glyph.
    QVERIFY(!QFile::exists(file));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 5000);
    GlyphCache nextStart(file, GlyphCache::themeSignature());
    QCOMPARE(nextStart.count(), 2);
}

QTEST_MAIN(TestGlyphCache)
#include "tst_glyphcache.moc"
