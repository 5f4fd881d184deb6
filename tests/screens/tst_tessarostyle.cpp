/*
 * Checks that a window with menus opens without loading Qt's image-format plugins under
 * TessaroStyle, and that the style's overflow arrow has the right shape, direction and colour.
 * initTestCase() installs the style for the whole process, and arrow() asks it for the icon as an
 * image. The plugin check has to run first, since a plugin loaded by another test could still be
 * mapped and be counted.
 */
#include "screens/TessaroStyle.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {
// Image-format plugins mapped into this process so far.
QStringList imagePluginsLoaded()
{
    QFile maps(u"/proc/self/maps"_s);
    // Gives a non-empty list on failure, so that the comparison with an empty list fails instead
    // of passing.
    if (!maps.open(QIODevice::ReadOnly))
        return { u"cannot read /proc/self/maps"_s };
    QStringList found;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        if (line.contains("/imageformats/"))
            found.append(QString::fromUtf8(line.mid(line.indexOf('/'))));
    }
    // A library is mapped in several pieces, each on a line of its own.
    found.removeDuplicates();
    return found;
}

QImage arrow(QStyle::StandardPixmap which, Qt::LayoutDirection direction, int side = 24)
{
    // The widget is never shown; it only tells the style which layout direction to draw for.
    QWidget widget;
    widget.setLayoutDirection(direction);
    const QIcon icon = QApplication::style()->standardIcon(which, nullptr, &widget);
    return icon.pixmap(QSize(side, side), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Antialiased edges may round differently once turned; the shapes must still match.
bool alike(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            // Only coverage is compared, not colour; 40 of 255 is about a sixth.
            if (std::abs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y))) > 40)
                return false;
        }
    }
    return true;
}
} // namespace

class TestTessaroStyle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // First: it checks what the process has loaded since it started.
    void aWindowWithMenusShowsWithoutImagePlugins();
    void theOverflowArrowPointsAlongItsBar();
    void theOverflowArrowTakesTheTextColour();
};

void TestTessaroStyle::initTestCase()
{
    QApplication::setStyle(new TessaroStyle);
}

void TestTessaroStyle::aWindowWithMenusShowsWithoutImagePlugins()
{
    QMainWindow window;
    for (const QString& title : { u"Tessaro"_s, u"Tài khoản"_s, u"Giao diện"_s, u"Trợ giúp"_s })
        window.menuBar()->addMenu(title)->addAction(title);
    window.resize(600, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(imagePluginsLoaded(), QStringList());

    // Too narrow for its menus, the bar shows the drawn arrow.
    window.menuBar()->setFixedWidth(90);
    auto* more = window.menuBar()->findChild<QToolButton*>(u"qt_menubar_ext_button"_s);
    QVERIFY(more);
    // The bar may lay itself out anew in a later event loop turn, so this waits for the button.
    QTRY_VERIFY(more->isVisible());
    QVERIFY(!more->icon().isNull());
    QCOMPARE(more->icon().pixmap(QSize(16, 16), 1.0).toImage().convertToFormat(QImage::Format_ARGB32),
        arrow(QStyle::SP_ToolBarHorizontalExtensionButton, Qt::LeftToRight, 16));
}

void TestTessaroStyle::theOverflowArrowPointsAlongItsBar()
{
    const QImage right = arrow(QStyle::SP_ToolBarHorizontalExtensionButton, Qt::LeftToRight);
    const QImage left = arrow(QStyle::SP_ToolBarHorizontalExtensionButton, Qt::RightToLeft);
    const QImage down = arrow(QStyle::SP_ToolBarVerticalExtensionButton, Qt::LeftToRight);
    QCOMPARE(right.size(), QSize(24, 24));

    QVERIFY(alike(left, right.mirrored(true, false)));
    // This matrix swaps x and y: a tip at (17, 12) moves to (12, 17), and the right arrow points
    // down.
    QVERIFY(alike(down, right.transformed(QTransform(0, 1, 1, 0, 0, 0))));
    // Blank images would pass the two checks above but not this one.
    QVERIFY(!alike(left, right));
    // Chevrons ">": at their tips column they are a single short run, at their open side two.
    const auto inkedRows = [](const QImage& image, int x) {
        int rows = 0;
        for (int y = 0; y < image.height(); ++y)
            rows += qAlpha(image.pixel(x, y)) > 128;
        return rows;
    };
    // On a side of 24 pixels these come to columns 17 and 5.
    const int tipColumn = int(0.74 * 24);
    const int openColumn = int(0.24 * 24);
    QVERIFY2(inkedRows(right, tipColumn) < inkedRows(right, openColumn),
        qPrintable(u"tip %1 rows, open side %2 rows"_s.arg(inkedRows(right, tipColumn))
                       .arg(inkedRows(right, openColumn))));
}

void TestTessaroStyle::theOverflowArrowTakesTheTextColour()
{
    const QPalette saved = QApplication::palette();
    QPalette palette = saved;
    palette.setColor(QPalette::Active, QPalette::ButtonText, QColor(200, 30, 60));
    QApplication::setPalette(palette);
    const QImage image = arrow(QStyle::SP_ToolBarHorizontalExtensionButton, Qt::LeftToRight);
    // Put back before any check, since a failing QCOMPARE leaves the function at once and later
    // code would see the test colour.
    QApplication::setPalette(saved);

    int opaque = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Edge pixels lose precision when their colour is divided back out of the
            // premultiplied form, so only solid ones are compared exactly.
            if (qAlpha(pixel) == 255) {
                ++opaque;
                QCOMPARE(QColor(pixel), QColor(200, 30, 60));
            }
        }
    }
    // Without this, an arrow with no solid pixel would pass unchecked.
    QVERIFY(opaque > 10);
}

QTEST_MAIN(TestTessaroStyle)
#include "tst_tessarostyle.moc"
