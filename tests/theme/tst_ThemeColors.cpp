#include "theme/ThemeColors.h"
#include "theme/ThemeManager.h"

#include <QApplication>
#include <QSettings>
#include <QTest>

using namespace Qt::StringLiterals;

class ColorThemeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(u"Orlund"_s);
        QCoreApplication::setApplicationName(u"Tessaro"_s);
    }

    void hexReadsColours_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("expected");
        const QColor emerald = QColor::fromRgb(0x0F, 0x51, 0x32);
        const QColor black = QColor::fromRgb(0, 0, 0);
        QTest::newRow("canonical") << u"#0F5132"_s << emerald;
        QTest::newRow("no hash") << u"0F5132"_s << emerald;
        QTest::newRow("lower case") << u"0f5132"_s << emerald;
        QTest::newRow("blank before, line break after") << u" #0F5132\n"_s << emerald;
        QTest::newRow("tabs and CRLF") << u"\t\t#0f5132\r\n"_s << emerald;
        QTest::newRow("empty") << QString() << black;
        QTest::newRow("hash only") << u"#"_s << black;
        QTest::newRow("not hexadecimal") << u"ZZZZZZ"_s << black;
        QTest::newRow("two hashes") << u"##0F5132"_s << black;
        QTest::newRow("0x prefix") << u"0x1F2937"_s << QColor::fromRgb(0x1F, 0x29, 0x37);
        QTest::newRow("0x prefix after hash") << u"#0X1f2937"_s << QColor::fromRgb(0x1F, 0x29, 0x37);
        QTest::newRow("three digits are one number") << u"ABC"_s << QColor::fromRgb(0x00, 0x0A, 0xBC);
        QTest::newRow("eight digits drop the top byte") << u"#800F5132"_s << emerald;
        QTest::newRow("digits up to the first non-digit")
            << u"#12AB34ZZ"_s << QColor::fromRgb(0x12, 0xAB, 0x34);
        QTest::newRow("blank after the hash") << u"# 0F5132"_s << emerald;
        QTest::newRow("too large for 64 bits saturates")
            << u"123456789ABCDEF012"_s << QColor::fromRgb(0xFF, 0xFF, 0xFF);
    }

    void hexReadsColours()
    {
        QFETCH(QString, text);
        QFETCH(QColor, expected);
        const QColor colour = hex(text);
        QCOMPARE(colour, expected);
        QCOMPARE(colour.alphaF(), 1.0f);
        QCOMPARE(colour.spec(), QColor::Rgb);
    }

    void hexKeepsExactComponents()
    {
        const QColor colour = hex(u"#0F5132");
        QCOMPARE(colour.redF(), float(15 / 255.0));
        QCOMPARE(colour.greenF(), float(81 / 255.0));
        QCOMPARE(colour.blueF(), float(50 / 255.0));
    }

    // Text on a colour takes whichever of white and "#1F2937" contrasts more with it.
    void textOnChoosesByContrast_data()
    {
        QTest::addColumn<QString>("background");
        QTest::addColumn<bool>("darkText");
        QTest::newRow("emerald dark") << u"#34D399"_s << true;
        QTest::newRow("rose dark") << u"#F472B6"_s << true;
        QTest::newRow("emerald light") << u"#0F5132"_s << false;
        QTest::newRow("amber light") << u"#D97706"_s << true;
        QTest::newRow("apricot light") << u"#C25E00"_s << false;
        QTest::newRow("white") << u"#FFFFFF"_s << true;
        QTest::newRow("black") << u"#000000"_s << false;
    }

    void textOnChoosesByContrast()
    {
        QFETCH(QString, background);
        QFETCH(bool, darkText);
        const QColor colour = hex(background);
        const QColor text = ThemeColors::textOn(colour);
        QCOMPARE(text, darkText ? hex(u"#1F2937") : QColor(Qt::white));
        const QColor other = darkText ? QColor(Qt::white) : hex(u"#1F2937");
        QVERIFY(ThemeColors::contrastRatio(text, colour) >= ThemeColors::contrastRatio(other, colour));
        QVERIFY(ThemeColors::contrastRatio(text, colour) >= 3.86);
    }

    void paletteDarkness()
    {
        QVERIFY(!isDarkPalette(ThemeManager::lightPalette()));
        QVERIFY(isDarkPalette(ThemeManager::darkPalette()));
        const DynamicColor colour { hex(u"#0F5132"), hex(u"#34D399") };
        QCOMPARE(colour.resolve(ThemeManager::lightPalette()), hex(u"#0F5132"));
        QCOMPARE(colour.resolve(ThemeManager::darkPalette()), hex(u"#34D399"));
    }

    // The roles read the shared manager; this process uses it only here.
    void rolesFollowTheSharedManager()
    {
        QSettings(u"Orlund"_s, u"Tessaro"_s).clear();
        ThemeManager& manager = ThemeManager::shared();
        manager.setActivePresetId(u"mint"_s);
        manager.setAppearanceMode(u"dark"_s);
        QCOMPARE(themeAccentColor(), hex(u"#6EE7B7"));
        QCOMPARE(themeAccentColor(ThemeManager::lightPalette()), hex(u"#0A5C36"));
        QCOMPARE(themeAccentWashColor().rgb(), hex(u"#6EE7B7").rgb());
        QVERIFY(qAbs(themeAccentWashColor().alphaF() - 0.16) < 0.001);
        QVERIFY(qAbs(themeAccentWashColor(ThemeManager::lightPalette()).alphaF() - 0.08) < 0.001);
        QCOMPARE(themeOnAccentColor(), hex(u"#1F2937"));
        QCOMPARE(themeAccent(), (DynamicColor { hex(u"#0A5C36"), hex(u"#6EE7B7") }));

        manager.setAppearanceMode(u"light"_s);
        QCOMPARE(themeAccentColor(), hex(u"#0A5C36"));
        QCOMPARE(themeOnAccentColor(), QColor(Qt::white));

        manager.setActivePresetId(u"emerald"_s);
        manager.setAppearanceMode(u"dark"_s);
        QCOMPARE(themeAccentWashColor().rgb(), hex(u"#34D399").rgb());
        // White on #34D399 is 1.9:1; the dark text 7.7:1.
        QCOMPARE(themeOnAccentColor(), hex(u"#1F2937"));
    }
};

QTEST_MAIN(ColorThemeTest)
#include "tst_ThemeColors.moc"
