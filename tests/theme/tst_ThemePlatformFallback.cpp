#include "support/FakePortal.h"
#include "theme/AppearancePortalClient.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeManager.h"

#include <QApplication>
#include <QSettings>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

// Following the desktop on a platform whose own palette is dark: this process's application
// palette is made dark before any theme manager exists, as a dark desktop theme would.
class ThemePlatformFallbackTest : public QObject
{
    Q_OBJECT

private:
    QSettings m_settings { u"Orlund"_s, u"Tessaro"_s };
    QPalette m_platformPalette;

    static QColor windowColour(const QPalette& p) { return p.color(QPalette::Active, QPalette::Window); }

private Q_SLOTS:
    void initTestCase()
    {
        m_platformPalette = ThemeManager::darkPalette();
        for (auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
            m_platformPalette.setColor(group, QPalette::Window, QColor(0x20, 0x24, 0x30));
        QApplication::setPalette(m_platformPalette);
    }

    void init()
    {
        m_settings.clear();
        m_settings.sync();
    }

    void withoutPortalThePlatformDecides()
    {
        AppearancePortalClient client;
        ThemeManager manager(m_settings, client);
        QVERIFY(manager.isDarkDisplay());
        QCOMPARE(windowColour(QApplication::palette()), windowColour(m_platformPalette));

        manager.toggleTheme();
        QCOMPARE(manager.appearanceMode(), u"light"_s);
        QVERIFY(!manager.isDarkDisplay());

        // Back to following the system: the palette the platform gave at start, not the last one set.
        manager.setAppearanceMode(u"system"_s);
        QVERIFY(manager.isDarkDisplay());
        QCOMPARE(windowColour(QApplication::palette()), windowColour(m_platformPalette));
    }

    void portalPreferenceOverridesThePlatform_data()
    {
        QTest::addColumn<uint>("scheme");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("keepsPlatformPalette");
        QTest::newRow("prefer dark keeps the dark platform palette") << 1u << true << true;
        QTest::newRow("prefer light") << 2u << false << false;
        QTest::newRow("no preference") << 0u << true << true;
    }

    void portalPreferenceOverridesThePlatform()
    {
        QFETCH(uint, scheme);
        QFETCH(bool, dark);
        QFETCH(bool, keepsPlatformPalette);
        FakePortal portal(scheme);
        QVERIFY(portal.start());
        AppearancePortalClient client;
        ThemeManager manager(m_settings, client);
        QCOMPARE(manager.isDarkDisplay(), dark);
        QCOMPARE(
            windowColour(QApplication::palette()) == windowColour(m_platformPalette), keepsPlatformPalette);
    }
};

QTEST_MAIN(ThemePlatformFallbackTest)
#include "tst_ThemePlatformFallback.moc"
