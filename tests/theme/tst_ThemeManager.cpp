#include "support/FakePortal.h"
#include "support/ManualScheduler.h"
#include "theme/AppearancePortalClient.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeManager.h"

#include <QApplication>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// -1: no portal on the bus; otherwise the portal's color-scheme value.
constexpr int noPortal = -1;

QColor windowColour(const QPalette& p)
{
    return p.color(QPalette::Active, QPalette::Window);
}

} // namespace

class ThemeManagerTest : public QObject
{
    Q_OBJECT

private:
    QSettings m_settings { u"Orlund"_s, u"Tessaro"_s };
    std::unique_ptr<FakePortal> m_portal;
    std::unique_ptr<AppearancePortalClient> m_client;
    std::unique_ptr<ThemeManager> m_manager;
    ManualScheduler m_delays;

    ThemeManager& makeManager(int desktopScheme = noPortal)
    {
        if (desktopScheme != noPortal) {
            m_portal = std::make_unique<FakePortal>(uint(desktopScheme));
            if (!m_portal->start())
                qFatal("the fake portal could not take its bus name");
        }
        m_client = std::make_unique<AppearancePortalClient>();
        m_delays = {};
        m_manager = std::make_unique<ThemeManager>(m_settings, *m_client, m_delays.scheduler());
        return *m_manager;
    }

    QString stored(const char* key) const
    {
        QSettings fresh(u"Orlund"_s, u"Tessaro"_s);
        return fresh.value(QLatin1StringView(key)).toString();
    }

private Q_SLOTS:
    void init()
    {
        m_settings.clear();
        m_settings.sync();
    }

    void cleanup()
    {
        m_manager.reset();
        m_client.reset();
        m_portal.reset();
    }

    void presetTable_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("lightHex");
        QTest::addColumn<QString>("darkHex");
        QTest::newRow("1 emerald") << 0 << u"emerald"_s << u"Ngọc lục bảo (Emerald)"_s << u"#0F5132"_s
                                   << u"#34D399"_s;
        QTest::newRow("2 mint") << 1 << u"mint"_s << u"Bạc hà (Mint)"_s << u"#0A5C36"_s << u"#6EE7B7"_s;
        QTest::newRow("3 sage") << 2 << u"sage"_s << u"Lá xô thơm (Sage)"_s << u"#3D5A46"_s << u"#A7F3D0"_s;
        QTest::newRow("4 forest") << 3 << u"forest"_s << u"Rừng già (Forest)"_s << u"#14351F"_s
                                  << u"#10B981"_s;
        QTest::newRow("5 seafoam") << 4 << u"seafoam"_s << u"Bọt biển (Seafoam)"_s << u"#0B5D4E"_s
                                   << u"#4DD0E1"_s;
        QTest::newRow("6 pine") << 5 << u"pine"_s << u"Cây thông (Pine)"_s << u"#1B4332"_s << u"#52B788"_s;
        QTest::newRow("7 jade") << 6 << u"jade"_s << u"Ngọc bích (Jade)"_s << u"#1B4D3E"_s << u"#81C784"_s;
        QTest::newRow("8 pistachio") << 7 << u"pistachio"_s << u"Hạt dẻ cười (Pistachio)"_s << u"#386641"_s
                                     << u"#99E2B4"_s;
        QTest::newRow("9 basil") << 8 << u"basil"_s << u"Rau quế tây (Basil)"_s << u"#2D6A4F"_s
                                 << u"#74C69D"_s;
        QTest::newRow("10 moss") << 9 << u"moss"_s << u"Rêu đá (Moss)"_s << u"#3F5E30"_s << u"#A3E635"_s;
        QTest::newRow("11 olive") << 10 << u"olive"_s << u"Quả ô-liu (Olive)"_s << u"#4F5D2F"_s
                                  << u"#D9F99D"_s;
        QTest::newRow("12 clover") << 11 << u"clover"_s << u"Cỏ bốn lá (Clover)"_s << u"#1E4620"_s
                                   << u"#4ADE80"_s;
        QTest::newRow("13 gold") << 12 << u"gold"_s << u"Vàng hoàng kim (Gold)"_s << u"#B57A00"_s
                                 << u"#FBBF24"_s;
        QTest::newRow("14 apricot") << 13 << u"apricot"_s << u"Mơ chín (Apricot)"_s << u"#C25E00"_s
                                    << u"#FDBA74"_s;
        QTest::newRow("15 bronze") << 14 << u"bronze"_s << u"Đồng cổ (Bronze)"_s << u"#804A00"_s
                                   << u"#F59E0B"_s;
        QTest::newRow("16 amber") << 15 << u"amber"_s << u"Hổ phách (Amber)"_s << u"#D97706"_s
                                  << u"#F59E0B"_s;
        QTest::newRow("17 ginger") << 16 << u"ginger"_s << u"Gừng cay (Ginger)"_s << u"#B45309"_s
                                   << u"#FB923C"_s;
        QTest::newRow("18 tangerine")
            << 17 << u"tangerine"_s << u"Quýt chín (Tangerine)"_s << u"#C2410C"_s << u"#F97316"_s;
        QTest::newRow("19 peach") << 18 << u"peach"_s << u"Hồng đào (Peach)"_s << u"#C05030"_s
                                  << u"#FF8A65"_s;
        QTest::newRow("20 mustard") << 19 << u"mustard"_s << u"Vàng mù tạt (Mustard)"_s << u"#856404"_s
                                    << u"#FDE047"_s;
        QTest::newRow("21 honey") << 20 << u"honey"_s << u"Mật ong (Honey)"_s << u"#A16207"_s << u"#F5BE1D"_s;
        QTest::newRow("22 clay") << 21 << u"clay"_s << u"Đất sét nung (Clay)"_s << u"#9A3412"_s
                                 << u"#EA580C"_s;
        QTest::newRow("23 ochre") << 22 << u"ochre"_s << u"Vàng đất (Ochre)"_s << u"#78350F"_s
                                  << u"#D97706"_s;
        QTest::newRow("24 caramel") << 23 << u"caramel"_s << u"Đường thắng (Caramel)"_s << u"#8F4F06"_s
                                    << u"#FB923C"_s;
        QTest::newRow("25 crimson") << 24 << u"crimson"_s << u"Đỏ thẫm (Crimson)"_s << u"#A30000"_s
                                    << u"#EF4444"_s;
        QTest::newRow("26 ruby") << 25 << u"ruby"_s << u"Đỏ hồng ngọc (Ruby)"_s << u"#991B1B"_s
                                 << u"#F87171"_s;
        QTest::newRow("27 coral") << 26 << u"coral"_s << u"San hô (Coral)"_s << u"#C2410C"_s << u"#F87171"_s;
        QTest::newRow("28 terracotta")
            << 27 << u"terracotta"_s << u"Đất nung (Terracotta)"_s << u"#B83A14"_s << u"#F05A28"_s;
        QTest::newRow("29 rose") << 28 << u"rose"_s << u"Hồng hoa hồng (Rose)"_s << u"#BE185D"_s
                                 << u"#F472B6"_s;
        QTest::newRow("30 scarlet") << 29 << u"scarlet"_s << u"Đỏ tươi (Scarlet)"_s << u"#DC2626"_s
                                    << u"#F87171"_s;
        QTest::newRow("31 hotpink") << 30 << u"hotpink"_s << u"Hồng neon (Hot Pink)"_s << u"#C2185B"_s
                                    << u"#F472B6"_s;
        QTest::newRow("32 salmon") << 31 << u"salmon"_s << u"Hồng cá hồi (Salmon)"_s << u"#C2410C"_s
                                   << u"#FFA07A"_s;
        QTest::newRow("33 strawberry")
            << 32 << u"strawberry"_s << u"Dâu tây (Strawberry)"_s << u"#C8102E"_s << u"#FB7185"_s;
        QTest::newRow("34 cherry") << 33 << u"cherry"_s << u"Đỏ anh đào (Cherry)"_s << u"#900C3F"_s
                                   << u"#F43F5E"_s;
        QTest::newRow("35 brick") << 34 << u"brick"_s << u"Đỏ gạch (Brick)"_s << u"#7F1D1D"_s << u"#EF4444"_s;
        QTest::newRow("36 rust") << 35 << u"rust"_s << u"Gỉ sắt (Rust)"_s << u"#7A2240"_s << u"#FB7185"_s;
        QTest::newRow("37 poppy") << 36 << u"poppy"_s << u"Đỏ hoa anh túc (Poppy)"_s << u"#B91C1C"_s
                                  << u"#FCA5A5"_s;
        QTest::newRow("38 vermilion")
            << 37 << u"vermilion"_s << u"Chu sa (Vermilion)"_s << u"#990000"_s << u"#EF4444"_s;
        QTest::newRow("39 mahogany") << 38 << u"mahogany"_s << u"Gỗ gụ (Mahogany)"_s << u"#5A1818"_s
                                     << u"#EF4444"_s;
        QTest::newRow("40 blush") << 39 << u"blush"_s << u"Hồng phấn (Blush Pink)"_s << u"#B80048"_s
                                  << u"#FDA4AF"_s;
        QTest::newRow("41 charcoal") << 40 << u"charcoal"_s << u"Than củi (Charcoal)"_s << u"#1F2937"_s
                                     << u"#9CA3AF"_s;
        QTest::newRow("42 slate") << 41 << u"slate"_s << u"Đá phiến (Slate)"_s << u"#374151"_s
                                  << u"#9CA3AF"_s;
        QTest::newRow("43 taupe") << 42 << u"taupe"_s << u"Xám nâu (Taupe)"_s << u"#4B5563"_s << u"#D1D5DB"_s;
        QTest::newRow("44 sands") << 43 << u"sands"_s << u"Cát ấm (Warm Sand)"_s << u"#78350F"_s
                                  << u"#E5E7EB"_s;
        QTest::newRow("45 espresso") << 44 << u"espresso"_s << u"Espresso"_s << u"#3D2712"_s << u"#D97706"_s;
        QTest::newRow("46 chocolate")
            << 45 << u"chocolate"_s << u"Sô-cô-la (Chocolate)"_s << u"#4A2E08"_s << u"#FB923C"_s;
        QTest::newRow("47 sepia") << 46 << u"sepia"_s << u"Nâu đất (Sepia)"_s << u"#5F3D1F"_s << u"#F59E0B"_s;
        QTest::newRow("48 cardamom") << 47 << u"cardamom"_s << u"Bạch đậu khấu (Cardamom)"_s << u"#584B38"_s
                                     << u"#A1887F"_s;
        QTest::newRow("49 sandstone")
            << 48 << u"sandstone"_s << u"Đá sa thạch (Sandstone)"_s << u"#6F4E37"_s << u"#D7CCC8"_s;
        QTest::newRow("50 cocoa") << 49 << u"cocoa"_s << u"Ca-cao (Cocoa)"_s << u"#4E3629"_s << u"#BCAAA4"_s;
    }

    void presetTable()
    {
        QFETCH(int, row);
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, lightHex);
        QFETCH(QString, darkHex);
        ThemeManager& manager = makeManager();
        QCOMPARE(manager.presets().size(), 50);
        QCOMPARE(manager.presets().at(row), (ColorPreset { id, name, lightHex, darkHex }));
    }

    void presetsHaveUniqueIdsAndCanonicalHex()
    {
        ThemeManager& manager = makeManager();
        QSet<QString> ids;
        static const QRegularExpression canonical(u"^#[0-9A-F]{6}$"_s);
        for (const ColorPreset& preset : manager.presets()) {
            ids.insert(preset.id);
            QVERIFY2(canonical.match(preset.lightHex).hasMatch(), qPrintable(preset.id));
            QVERIFY2(canonical.match(preset.darkHex).hasMatch(), qPrintable(preset.id));
        }
        QCOMPARE(ids.size(), 50);
    }

    void presetEqualityComparesAllFields()
    {
        const ColorPreset a { u"x"_s, u"X"_s, u"#000000"_s, u"#FFFFFF"_s };
        QCOMPARE(a, a);
        QVERIFY(a != (ColorPreset { u"y"_s, u"X"_s, u"#000000"_s, u"#FFFFFF"_s }));
        QVERIFY(a != (ColorPreset { u"x"_s, u"Y"_s, u"#000000"_s, u"#FFFFFF"_s }));
        QVERIFY(a != (ColorPreset { u"x"_s, u"X"_s, u"#000001"_s, u"#FFFFFF"_s }));
        QVERIFY(a != (ColorPreset { u"x"_s, u"X"_s, u"#000000"_s, u"#FFFFFE"_s }));
    }

    void firstLaunchUsesDefaultsAndWritesNothing()
    {
        ThemeManager& manager = makeManager();
        QCOMPARE(manager.appearanceMode(), u"system"_s);
        QCOMPARE(manager.activePresetId(), u"emerald"_s);
        QCOMPARE(manager.activePreset(), manager.presets().constFirst());
        QCOMPARE(manager.colorScheme(), ThemeManager::ColorScheme::None);
        QVERIFY(!m_settings.contains(u"theme_appearance_mode"_s));
        QVERIFY(!m_settings.contains(u"theme_active_preset_id"_s));
    }

    void storedPreferences_data()
    {
        QTest::addColumn<QString>("storedMode");
        QTest::addColumn<QString>("storedId");
        QTest::addColumn<ThemeManager::ColorScheme>("scheme");
        QTest::addColumn<QString>("shownPresetId");
        QTest::newRow("dark, mint") << u"dark"_s << u"mint"_s << ThemeManager::ColorScheme::Dark << u"mint"_s;
        QTest::newRow("light, cocoa")
            << u"light"_s << u"cocoa"_s << ThemeManager::ColorScheme::Light << u"cocoa"_s;
        QTest::newRow("unknown mode and id")
            << u"sepia"_s << u"unicorn"_s << ThemeManager::ColorScheme::None << u"emerald"_s;
        QTest::newRow("mode in other case")
            << u"Dark"_s << u"Emerald"_s << ThemeManager::ColorScheme::None << u"emerald"_s;
    }

    void storedPreferences()
    {
        QFETCH(QString, storedMode);
        QFETCH(QString, storedId);
        QFETCH(ThemeManager::ColorScheme, scheme);
        QFETCH(QString, shownPresetId);
        m_settings.setValue(u"theme_appearance_mode"_s, storedMode);
        m_settings.setValue(u"theme_active_preset_id"_s, storedId);
        m_settings.sync();

        ThemeManager& manager = makeManager();
        QCOMPARE(manager.appearanceMode(), storedMode);
        QCOMPARE(manager.activePresetId(), storedId);
        QCOMPARE(manager.colorScheme(), scheme);
        QCOMPARE(manager.activePreset().id, shownPresetId);
        QCOMPARE(manager.isDarkDisplay(), scheme == ThemeManager::ColorScheme::Dark);
        // An unknown id shows the first preset but stays stored as it was.
        QCOMPARE(stored(ThemeManager::appearanceModeKey), storedMode);
        QCOMPARE(stored(ThemeManager::activePresetIdKey), storedId);
    }

    void everyAssignmentStoresAndRenewsTheTrigger_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("differs");
        QTest::newRow("mode dark") << u"appearanceMode"_s << u"dark"_s << true;
        QTest::newRow("mode light") << u"appearanceMode"_s << u"light"_s << true;
        QTest::newRow("same mode system") << u"appearanceMode"_s << u"system"_s << false;
        QTest::newRow("unknown mode") << u"appearanceMode"_s << u"bogus"_s << true;
        QTest::newRow("preset rose") << u"activePresetId"_s << u"rose"_s << true;
        QTest::newRow("same preset emerald") << u"activePresetId"_s << u"emerald"_s << false;
        QTest::newRow("unknown preset") << u"activePresetId"_s << u"unicorn"_s << true;
    }

    void everyAssignmentStoresAndRenewsTheTrigger()
    {
        QFETCH(QString, property);
        QFETCH(QString, value);
        QFETCH(bool, differs);
        ThemeManager& manager = makeManager();
        const bool isMode = property == u"appearanceMode"_s;
        QSignalSpy changed(&manager, &ThemeManager::changed);
        QSignalSpy modeChanged(&manager, &ThemeManager::appearanceModeChanged);
        QSignalSpy presetChanged(&manager, &ThemeManager::activePresetIdChanged);

        for (int round = 1; round <= 2; ++round) {
            QVERIFY(manager.setProperty(property.toLatin1().constData(), value));
            // Every assignment announces itself, also of the value already set.
            QVERIFY(changed.size() >= round);
            QCOMPARE(manager.property(property.toLatin1().constData()).toString(), value);
            QCOMPARE(
                stored(isMode ? ThemeManager::appearanceModeKey : ThemeManager::activePresetIdKey), value);
        }
        // The property's own notification fires only when the value really changed.
        QCOMPARE((isMode ? modeChanged : presetChanged).size(), differs ? 1 : 0);
        QCOMPARE((isMode ? presetChanged : modeChanged).size(), 0);
        QVERIFY(!m_settings.contains(
            QLatin1StringView(isMode ? ThemeManager::activePresetIdKey : ThemeManager::appearanceModeKey)));
    }

    void modeReachesTheApplicationAndEveryWindow()
    {
        ThemeManager& manager = makeManager();
        QWidget shown;
        shown.show();
        QWidget hidden;
        QWidget child(&shown);

        manager.setAppearanceMode(u"dark"_s);
        QCOMPARE(manager.colorScheme(), ThemeManager::ColorScheme::Dark);
        QVERIFY(manager.isDarkDisplay());
        QCOMPARE(windowColour(QApplication::palette()), windowColour(ThemeManager::darkPalette()));
        QTRY_COMPARE(windowColour(shown.palette()), windowColour(ThemeManager::darkPalette()));
        QTRY_COMPARE(windowColour(hidden.palette()), windowColour(ThemeManager::darkPalette()));
        QTRY_COMPARE(windowColour(child.palette()), windowColour(ThemeManager::darkPalette()));

        manager.setAppearanceMode(u"light"_s);
        QVERIFY(!manager.isDarkDisplay());
        QTRY_COMPARE(windowColour(shown.palette()), windowColour(ThemeManager::lightPalette()));
        QTRY_COMPARE(windowColour(hidden.palette()), windowColour(ThemeManager::lightPalette()));

        QWidget openedLater;
        QCOMPARE(windowColour(openedLater.palette()), windowColour(ThemeManager::lightPalette()));
    }

    void displaySwitchIsAnnounced()
    {
        ThemeManager& manager = makeManager();
        QSignalSpy display(&manager, &ThemeManager::displayAppearanceChanged);
        manager.setAppearanceMode(u"dark"_s);
        manager.setAppearanceMode(u"dark"_s);
        manager.setAppearanceMode(u"light"_s);
        QCOMPARE(display.size(), 2);
        QCOMPARE(display.at(0).constFirst().toBool(), true);
        QCOMPARE(display.at(1).constFirst().toBool(), false);
    }

    void toggleTheme_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("desktopScheme");
        QTest::addColumn<QString>("expected");
        QTest::newRow("light") << u"light"_s << noPortal << u"dark"_s;
        QTest::newRow("dark") << u"dark"_s << noPortal << u"light"_s;
        QTest::newRow("light on a dark desktop") << u"light"_s << 1 << u"dark"_s;
        QTest::newRow("system, dark desktop") << u"system"_s << 1 << u"light"_s;
        QTest::newRow("system, light desktop") << u"system"_s << 2 << u"dark"_s;
        QTest::newRow("system, no preference") << u"system"_s << 0 << u"dark"_s;
        QTest::newRow("system, no portal") << u"system"_s << noPortal << u"dark"_s;
        QTest::newRow("unknown mode, dark desktop") << u"auto"_s << 1 << u"light"_s;
        QTest::newRow("unknown mode, light desktop") << u"auto"_s << 2 << u"dark"_s;
    }

    void toggleTheme()
    {
        QFETCH(QString, mode);
        QFETCH(int, desktopScheme);
        QFETCH(QString, expected);
        m_settings.setValue(u"theme_appearance_mode"_s, mode);
        m_settings.sync();
        ThemeManager& manager = makeManager(desktopScheme);
        const bool followsDesktop = mode != u"light"_s && mode != u"dark"_s;
        if (followsDesktop)
            QCOMPARE(manager.isDarkDisplay(), desktopScheme == 1);

        QSignalSpy themeChanged(&manager, &ThemeManager::themeChanged);
        QSignalSpy changed(&manager, &ThemeManager::changed);
        manager.toggleTheme();

        QCOMPARE(manager.appearanceMode(), expected);
        QCOMPARE(stored(ThemeManager::appearanceModeKey), expected);
        QVERIFY(!changed.isEmpty());
        QCOMPARE(manager.isDarkDisplay(), expected == u"dark"_s);
        QCOMPARE(themeChanged.size(), 0);
        QCOMPARE(m_delays.pending().size(), 1);
        QCOMPARE(m_delays.pending().constFirst().delay, std::chrono::milliseconds(100));

        m_delays.runPending();
        QCOMPARE(themeChanged.size(), 1);
    }

    void eachToggleSignalsOnce()
    {
        ThemeManager& manager = makeManager();
        QSignalSpy themeChanged(&manager, &ThemeManager::themeChanged);
        manager.toggleTheme();
        manager.toggleTheme();
        QCOMPARE(manager.appearanceMode(), u"light"_s);
        m_delays.runPending();
        QCOMPARE(themeChanged.size(), 2);
        // Nothing is left to run later.
        QVERIFY(m_delays.pending().isEmpty());
    }

    void assignmentsSignalNothing()
    {
        ThemeManager& manager = makeManager();
        QSignalSpy themeChanged(&manager, &ThemeManager::themeChanged);
        manager.setAppearanceMode(u"dark"_s);
        manager.setAppearanceMode(u"light"_s);
        manager.setActivePresetId(u"mint"_s);
        QVERIFY(m_delays.pending().isEmpty());
        QCOMPARE(themeChanged.size(), 0);
    }

    void systemFollowsTheDesktop()
    {
        QWidget window;
        window.show();
        ThemeManager& manager = makeManager(2);
        QVERIFY(!manager.isDarkDisplay());
        QSignalSpy display(&manager, &ThemeManager::displayAppearanceChanged);
        QSignalSpy changed(&manager, &ThemeManager::changed);
        QSignalSpy modeChanged(&manager, &ThemeManager::appearanceModeChanged);
        QSignalSpy presetChanged(&manager, &ThemeManager::activePresetIdChanged);

        m_portal->setColorScheme(1);
        QTRY_VERIFY_WITH_TIMEOUT(manager.isDarkDisplay(), 3000);
        QTRY_COMPARE(windowColour(window.palette()), windowColour(ThemeManager::darkPalette()));
        QCOMPARE(display.size(), 1);
        QVERIFY(changed.size() >= 1);
        // The desktop's switch is not a change of mode or preset.
        QCOMPARE(modeChanged.size(), 0);
        QCOMPARE(presetChanged.size(), 0);
        QCOMPARE(manager.appearanceMode(), u"system"_s);

        m_portal->setColorScheme(0);
        QTRY_VERIFY_WITH_TIMEOUT(!manager.isDarkDisplay(), 3000);

        // An explicit mode ignores the desktop.
        manager.setAppearanceMode(u"light"_s);
        QSignalSpy desktop(m_client.get(), &AppearancePortalClient::preferenceChanged);
        m_portal->setColorScheme(1);
        QVERIFY(desktop.wait(3000));
        QVERIFY(!manager.isDarkDisplay());
        manager.setAppearanceMode(u"system"_s);
        QVERIFY(manager.isDarkDisplay());
    }

    void olderPortalWithoutReadOne()
    {
        m_portal = std::make_unique<FakePortal>(1);
        m_portal->setReadOneSupported(false);
        QVERIFY(m_portal->start());
        ThemeManager& manager = makeManager();
        QVERIFY(manager.isDarkDisplay());
        QVERIFY(m_portal->readCount() >= 1);
    }

    void portalThatStartsLater()
    {
        ThemeManager& manager = makeManager();
        QVERIFY(!manager.isDarkDisplay());
        m_portal = std::make_unique<FakePortal>(1);
        QVERIFY(m_portal->start());
        QTRY_VERIFY_WITH_TIMEOUT(manager.isDarkDisplay(), 3000);
        // A portal that goes away hands the choice back to the platform palette.
        m_portal->stop();
        QTRY_VERIFY_WITH_TIMEOUT(!manager.isDarkDisplay(), 3000);
    }

    void isPrimaryLightOverAllPresets_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("expectedLight");
        // Text on the accent takes whichever of the two contrasts more: dark on every dark-display
        // accent, and on the two lightest light-display ones (gold, amber).
        QTest::newRow("light display") << u"light"_s << 2;
        QTest::newRow("dark display") << u"dark"_s << 50;
    }

    void isPrimaryLightOverAllPresets()
    {
        QFETCH(QString, mode);
        QFETCH(int, expectedLight);
        ThemeManager& manager = makeManager();
        manager.setAppearanceMode(mode);
        const bool dark = mode == u"dark"_s;
        QCOMPARE(manager.isDarkDisplay(), dark);
        const QColor darkText = hex(u"#1F2937");
        int light = 0;
        for (const ColorPreset& preset : manager.presets()) {
            manager.setActivePresetId(preset.id);
            const bool isLight = manager.isAccentLight();
            light += isLight ? 1 : 0;
            const QColor accent = hex(dark ? preset.darkHex : preset.lightHex);
            QCOMPARE(isLight,
                ThemeColors::contrastRatio(darkText, accent) > ThemeColors::contrastRatio(Qt::white, accent));
            QCOMPARE(manager.onAccentColor(), isLight ? darkText : QColor(Qt::white));
        }
        QCOMPARE(light, expectedLight);
        for (const auto& id : { u"emerald"_s, u"rose"_s, u"mint"_s }) {
            manager.setActivePresetId(id);
            QCOMPARE(manager.isAccentLight(), dark);
            QCOMPARE(manager.onAccentColor(), dark ? darkText : QColor(Qt::white));
        }
    }

    void accentResolvesAgainstWhatPaintsIt()
    {
        ThemeManager& manager = makeManager();
        manager.setAppearanceMode(u"light"_s);
        const DynamicColor accent = manager.accent();
        const DynamicColor wash = manager.accentWash();
        QCOMPARE(manager.accentColor(), hex(u"#0F5132"));
        QCOMPARE(accent.resolve(ThemeManager::darkPalette()), hex(u"#34D399"));
        QCOMPARE(manager.accentColor(ThemeManager::darkPalette()), hex(u"#34D399"));
        QCOMPARE(manager.accentWashColor(ThemeManager::darkPalette()).rgb(), hex(u"#34D399").rgb());

        QCOMPARE(wash.light.rgb(), hex(u"#0F5132").rgb());
        QVERIFY(qAbs(wash.light.alphaF() - 0.08) < 0.001);
        QVERIFY(qAbs(wash.dark.alphaF() - 0.16) < 0.001);

        // A colour read before a display switch follows it when painted again.
        manager.setAppearanceMode(u"dark"_s);
        QCOMPARE(accent.resolve(QApplication::palette()), hex(u"#34D399"));
        QCOMPARE(manager.accentWashColor().rgb(), hex(u"#34D399").rgb());
        QVERIFY(qAbs(manager.accentWashColor().alphaF() - 0.16) < 0.001);

        // ... but not a later preset change: that needs a new read.
        manager.setActivePresetId(u"cocoa"_s);
        QCOMPARE(accent.resolve(QApplication::palette()), hex(u"#34D399"));
        QCOMPARE(manager.accentColor(), hex(u"#BCAAA4"));
        QCOMPARE(manager.accentColor(ThemeManager::lightPalette()), hex(u"#4E3629"));
    }

    void unknownPresetShowsTheFirstRow()
    {
        ThemeManager& manager = makeManager();
        manager.setActivePresetId(u"unicorn"_s);
        QCOMPARE(manager.activePreset().id, u"emerald"_s);
        QCOMPARE(manager.accentColor(ThemeManager::lightPalette()), hex(u"#0F5132"));
        QCOMPARE(stored(ThemeManager::activePresetIdKey), u"unicorn"_s);
    }
};

QTEST_MAIN(ThemeManagerTest)
#include "tst_ThemeManager.moc"
