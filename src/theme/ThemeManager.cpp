#include "theme/ThemeManager.h"

#include "theme/AppearancePortalClient.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

const QList<ColorPreset>& presetTable()
{
    // The order is the order of the swatch grid; the first row is the default and the fallback.
    static const QList<ColorPreset> table = {
        { u"emerald"_s, u"Ngọc lục bảo (Emerald)"_s, u"#0F5132"_s, u"#34D399"_s },
        { u"mint"_s, u"Bạc hà (Mint)"_s, u"#0A5C36"_s, u"#6EE7B7"_s },
        { u"sage"_s, u"Lá xô thơm (Sage)"_s, u"#3D5A46"_s, u"#A7F3D0"_s },
        { u"forest"_s, u"Rừng già (Forest)"_s, u"#14351F"_s, u"#10B981"_s },
        { u"seafoam"_s, u"Bọt biển (Seafoam)"_s, u"#0B5D4E"_s, u"#4DD0E1"_s },
        { u"pine"_s, u"Cây thông (Pine)"_s, u"#1B4332"_s, u"#52B788"_s },
        { u"jade"_s, u"Ngọc bích (Jade)"_s, u"#1B4D3E"_s, u"#81C784"_s },
        { u"pistachio"_s, u"Hạt dẻ cười (Pistachio)"_s, u"#386641"_s, u"#99E2B4"_s },
        { u"basil"_s, u"Rau quế tây (Basil)"_s, u"#2D6A4F"_s, u"#74C69D"_s },
        { u"moss"_s, u"Rêu đá (Moss)"_s, u"#3F5E30"_s, u"#A3E635"_s },
        { u"olive"_s, u"Quả ô-liu (Olive)"_s, u"#4F5D2F"_s, u"#D9F99D"_s },
        { u"clover"_s, u"Cỏ bốn lá (Clover)"_s, u"#1E4620"_s, u"#4ADE80"_s },
        { u"gold"_s, u"Vàng hoàng kim (Gold)"_s, u"#B57A00"_s, u"#FBBF24"_s },
        { u"apricot"_s, u"Mơ chín (Apricot)"_s, u"#C25E00"_s, u"#FDBA74"_s },
        { u"bronze"_s, u"Đồng cổ (Bronze)"_s, u"#804A00"_s, u"#F59E0B"_s },
        { u"amber"_s, u"Hổ phách (Amber)"_s, u"#D97706"_s, u"#F59E0B"_s },
        { u"ginger"_s, u"Gừng cay (Ginger)"_s, u"#B45309"_s, u"#FB923C"_s },
        { u"tangerine"_s, u"Quýt chín (Tangerine)"_s, u"#C2410C"_s, u"#F97316"_s },
        { u"peach"_s, u"Hồng đào (Peach)"_s, u"#C05030"_s, u"#FF8A65"_s },
        { u"mustard"_s, u"Vàng mù tạt (Mustard)"_s, u"#856404"_s, u"#FDE047"_s },
        { u"honey"_s, u"Mật ong (Honey)"_s, u"#A16207"_s, u"#F5BE1D"_s },
        { u"clay"_s, u"Đất sét nung (Clay)"_s, u"#9A3412"_s, u"#EA580C"_s },
        { u"ochre"_s, u"Vàng đất (Ochre)"_s, u"#78350F"_s, u"#D97706"_s },
        { u"caramel"_s, u"Đường thắng (Caramel)"_s, u"#8F4F06"_s, u"#FB923C"_s },
        { u"crimson"_s, u"Đỏ thẫm (Crimson)"_s, u"#A30000"_s, u"#EF4444"_s },
        { u"ruby"_s, u"Đỏ hồng ngọc (Ruby)"_s, u"#991B1B"_s, u"#F87171"_s },
        { u"coral"_s, u"San hô (Coral)"_s, u"#C2410C"_s, u"#F87171"_s },
        { u"terracotta"_s, u"Đất nung (Terracotta)"_s, u"#B83A14"_s, u"#F05A28"_s },
        { u"rose"_s, u"Hồng hoa hồng (Rose)"_s, u"#BE185D"_s, u"#F472B6"_s },
        { u"scarlet"_s, u"Đỏ tươi (Scarlet)"_s, u"#DC2626"_s, u"#F87171"_s },
        { u"hotpink"_s, u"Hồng neon (Hot Pink)"_s, u"#C2185B"_s, u"#F472B6"_s },
        { u"salmon"_s, u"Hồng cá hồi (Salmon)"_s, u"#C2410C"_s, u"#FFA07A"_s },
        { u"strawberry"_s, u"Dâu tây (Strawberry)"_s, u"#C8102E"_s, u"#FB7185"_s },
        { u"cherry"_s, u"Đỏ anh đào (Cherry)"_s, u"#900C3F"_s, u"#F43F5E"_s },
        { u"brick"_s, u"Đỏ gạch (Brick)"_s, u"#7F1D1D"_s, u"#EF4444"_s },
        { u"rust"_s, u"Gỉ sắt (Rust)"_s, u"#7A2240"_s, u"#FB7185"_s },
        { u"poppy"_s, u"Đỏ hoa anh túc (Poppy)"_s, u"#B91C1C"_s, u"#FCA5A5"_s },
        { u"vermilion"_s, u"Chu sa (Vermilion)"_s, u"#990000"_s, u"#EF4444"_s },
        { u"mahogany"_s, u"Gỗ gụ (Mahogany)"_s, u"#5A1818"_s, u"#EF4444"_s },
        { u"blush"_s, u"Hồng phấn (Blush Pink)"_s, u"#B80048"_s, u"#FDA4AF"_s },
        { u"charcoal"_s, u"Than củi (Charcoal)"_s, u"#1F2937"_s, u"#9CA3AF"_s },
        { u"slate"_s, u"Đá phiến (Slate)"_s, u"#374151"_s, u"#9CA3AF"_s },
        { u"taupe"_s, u"Xám nâu (Taupe)"_s, u"#4B5563"_s, u"#D1D5DB"_s },
        { u"sands"_s, u"Cát ấm (Warm Sand)"_s, u"#78350F"_s, u"#E5E7EB"_s },
        { u"espresso"_s, u"Espresso"_s, u"#3D2712"_s, u"#D97706"_s },
        { u"chocolate"_s, u"Sô-cô-la (Chocolate)"_s, u"#4A2E08"_s, u"#FB923C"_s },
        { u"sepia"_s, u"Nâu đất (Sepia)"_s, u"#5F3D1F"_s, u"#F59E0B"_s },
        { u"cardamom"_s, u"Bạch đậu khấu (Cardamom)"_s, u"#584B38"_s, u"#A1887F"_s },
        { u"sandstone"_s, u"Đá sa thạch (Sandstone)"_s, u"#6F4E37"_s, u"#D7CCC8"_s },
        { u"cocoa"_s, u"Ca-cao (Cocoa)"_s, u"#4E3629"_s, u"#BCAAA4"_s },
    };
    return table;
}

QGuiApplication* guiApp()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance());
}

// What the platform gave before any mode was applied: "system" falls back to it.
const QPalette& platformPalette()
{
    static const QPalette captured = guiApp() ? QGuiApplication::palette() : QPalette();
    return captured;
}

// Managers created before the application object apply their mode once its event loop runs.
QList<QPointer<ThemeManager>>& managersAwaitingApplication()
{
    static QList<QPointer<ThemeManager>> list;
    return list;
}

void applyAwaitingManagers()
{
    for (const QPointer<ThemeManager>& manager : std::exchange(managersAwaitingApplication(), {})) {
        if (manager)
            QTimer::singleShot(0, manager.data(), &ThemeManager::updateSystemAppearance);
    }
}

QPalette makePalette(const QColor& window, const QColor& windowText, const QColor& base,
    const QColor& alternateBase, const QColor& button, const QColor& light, const QColor& midlight,
    const QColor& mid, const QColor& dark, const QColor& shadow, const QColor& highlight, const QColor& link,
    const QColor& linkVisited, const QColor& toolTipBase, const QColor& disabledText,
    const QColor& disabledHighlight)
{
    QPalette p;
    for (auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, windowText);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, alternateBase);
        p.setColor(group, QPalette::ToolTipBase, toolTipBase);
        p.setColor(group, QPalette::ToolTipText, windowText);
        p.setColor(group, QPalette::Text, windowText);
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::ButtonText, windowText);
        p.setColor(group, QPalette::BrightText, Qt::white);
        p.setColor(group, QPalette::Light, light);
        p.setColor(group, QPalette::Midlight, midlight);
        p.setColor(group, QPalette::Mid, mid);
        p.setColor(group, QPalette::Dark, dark);
        p.setColor(group, QPalette::Shadow, shadow);
        p.setColor(group, QPalette::Highlight, highlight);
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::Link, link);
        p.setColor(group, QPalette::LinkVisited, linkVisited);
        QColor placeholder = windowText;
        placeholder.setAlphaF(0.5f);
        // Secondary text stays as faint as WCAG AA allows on the window and on buttons.
        placeholder = ThemeColors::withContrast(
            ThemeColors::withContrast(placeholder, window, ThemeColors::textContrast), button,
            ThemeColors::textContrast);
        p.setColor(group, QPalette::PlaceholderText, placeholder);
    }
    for (auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, disabledHighlight);
    return p;
}

} // namespace

ThemeManager& ThemeManager::shared()
{
    static QSettings* settings = new QSettings(u"Orlund"_s, u"Tessaro"_s);
    static AppearancePortalClient* portal = new AppearancePortalClient;
    static ThemeManager* instance = new ThemeManager(*settings, *portal);
    return *instance;
}

ThemeManager::ThemeManager(
    QSettings& settings, AppearancePortalClient& portal, Scheduler schedule, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_portal(portal)
    , m_schedule(std::move(schedule))
    , m_appearanceMode(
          settings.value(QLatin1StringView(appearanceModeKey), QString::fromLatin1(defaultAppearanceMode))
              .toString())
    , m_activePresetId(
          settings.value(QLatin1StringView(activePresetIdKey), QString::fromLatin1(defaultPresetId))
              .toString())
{
    connect(&m_portal, &AppearancePortalClient::preferenceChanged, this, [this] {
        if (colorScheme() == ColorScheme::None)
            updateSystemAppearance();
    });
    if (guiApp()) {
        updateSystemAppearance();
    } else {
        managersAwaitingApplication().append(this);
        qAddPreRoutine(applyAwaitingManagers);
    }
}

ThemeManager::~ThemeManager() = default;

void ThemeManager::setAppearanceMode(const QString& mode)
{
    m_settings.setValue(QLatin1StringView(appearanceModeKey), mode);
    m_settings.sync();
    const bool differs = mode != m_appearanceMode;
    m_appearanceMode = mode;
    if (differs)
        Q_EMIT appearanceModeChanged(mode);
    applyMode();
    Q_EMIT changed();
}

void ThemeManager::setActivePresetId(const QString& id)
{
    m_settings.setValue(QLatin1StringView(activePresetIdKey), id);
    m_settings.sync();
    const bool differs = id != m_activePresetId;
    m_activePresetId = id;
    if (differs)
        Q_EMIT activePresetIdChanged(id);
    Q_EMIT changed();
}

const QList<ColorPreset>& ThemeManager::presets() const
{
    return presetTable();
}

ColorPreset ThemeManager::activePreset() const
{
    const QList<ColorPreset>& table = presetTable();
    for (const ColorPreset& preset : table) {
        if (preset.id == m_activePresetId)
            return preset;
    }
    return table.constFirst();
}

ThemeManager::ColorScheme ThemeManager::colorScheme() const
{
    if (m_appearanceMode == QLatin1StringView(lightMode))
        return ColorScheme::Light;
    if (m_appearanceMode == QLatin1StringView(darkMode))
        return ColorScheme::Dark;
    return ColorScheme::None;
}

QPalette ThemeManager::paletteForMode() const
{
    switch (colorScheme()) {
    case ColorScheme::Light:
        return lightPalette();
    case ColorScheme::Dark:
        return darkPalette();
    case ColorScheme::None:
        break;
    }
    // Following the desktop: its portal preference decides; the platform's own palette is kept
    // whenever it already has the preferred lightness, so a themed desktop keeps its colours.
    const QPalette& platform = platformPalette();
    switch (m_portal.preference()) {
    case AppearancePortalClient::Preference::PreferDark:
        return isDarkPalette(platform) ? platform : darkPalette();
    case AppearancePortalClient::Preference::PreferLight:
        return isDarkPalette(platform) ? lightPalette() : platform;
    case AppearancePortalClient::Preference::NoPreference:
        break;
    }
    return platform;
}

void ThemeManager::updateSystemAppearance()
{
    if (applyMode())
        Q_EMIT changed();
}

bool ThemeManager::applyMode()
{
    if (!guiApp())
        return false;
    platformPalette();
    m_portal.start();

    const QPalette palette = paletteForMode();
    // Widgets follow the application palette; a QApplication passes it on to every window.
    QGuiApplication::setPalette(palette);

    const bool dark = isDarkDisplay();
    if (m_shownDark == dark)
        return false;
    const bool firstApplication = !m_shownDark.has_value();
    m_shownDark = dark;
    if (firstApplication)
        return false;
    Q_EMIT displayAppearanceChanged(dark);
    return true;
}

void ThemeManager::toggleTheme()
{
    QString next;
    if (m_appearanceMode == QLatin1StringView(lightMode))
        next = QString::fromLatin1(darkMode);
    else if (m_appearanceMode == QLatin1StringView(darkMode))
        next = QString::fromLatin1(lightMode);
    else
        next = QString::fromLatin1(isDarkDisplay() ? lightMode : darkMode);
    setAppearanceMode(next);
    m_schedule(std::chrono::milliseconds(themeChangedDelayMs), this, [this] { Q_EMIT themeChanged(); });
}

bool ThemeManager::isDarkDisplay() const
{
    return guiApp() && isDarkPalette(QGuiApplication::palette());
}

DynamicColor ThemeManager::accent() const
{
    const ColorPreset preset = activePreset();
    return { hex(preset.lightHex), hex(preset.darkHex) };
}

DynamicColor ThemeManager::accentWash() const
{
    DynamicColor wash = accent();
    wash.light.setAlphaF(float(ThemeColors::washOpacityLight));
    wash.dark.setAlphaF(float(ThemeColors::washOpacityDark));
    return wash;
}

QColor ThemeManager::accentColor() const
{
    return accent().resolve(isDarkDisplay());
}

QColor ThemeManager::accentWashColor() const
{
    return accentWash().resolve(isDarkDisplay());
}

QColor ThemeManager::accentColor(const QPalette& paintingPalette) const
{
    return accent().resolve(paintingPalette);
}

QColor ThemeManager::accentWashColor(const QPalette& paintingPalette) const
{
    return accentWash().resolve(paintingPalette);
}

bool ThemeManager::isAccentLight() const
{
    return onAccentColor() != QColor(Qt::white);
}

QColor ThemeManager::onAccentColor() const
{
    return ThemeColors::textOn(accentColor());
}

QColor ThemeManager::accentFillColor(const QPalette& paintingPalette) const
{
    return ThemeColors::accentFill(accentColor(paintingPalette), paintingPalette.color(QPalette::Window));
}

QColor ThemeManager::onAccentFillColor(const QPalette& paintingPalette) const
{
    return ThemeColors::textOn(accentFillColor(paintingPalette));
}

QColor ThemeManager::accentMarkColor(const QPalette& paintingPalette) const
{
    return ThemeColors::withContrast(
        accentColor(paintingPalette), paintingPalette.color(QPalette::Window), ThemeColors::graphicContrast);
}

QColor ThemeManager::accentTextColor(const QPalette& paintingPalette) const
{
    const QColor window = paintingPalette.color(QPalette::Window);
    const QColor wash = ThemeColors::composited(accentWashColor(paintingPalette), window);
    // The wash and the window lie on the same side of the text, so reaching the one nearer to
    // it in luminance (the wash, tinted toward the accent) is enough for both.
    return ThemeColors::withContrast(
        ThemeColors::withContrast(accentColor(paintingPalette), wash, ThemeColors::textContrast), window,
        ThemeColors::textContrast);
}

QPalette ThemeManager::lightPalette()
{
    static const QPalette palette = makePalette(
        /*window*/ QColor(0xEF, 0xEF, 0xEF), /*windowText*/ QColor(0x1D, 0x1D, 0x1F), /*base*/ Qt::white,
        /*alternateBase*/ QColor(0xF5, 0xF5, 0xF5), /*button*/ QColor(0xF4, 0xF4, 0xF4),
        /*light*/ Qt::white, /*midlight*/ QColor(0xDA, 0xDA, 0xDA), /*mid*/ QColor(0xB8, 0xB8, 0xB8),
        /*dark*/ QColor(0x9F, 0x9F, 0x9F), /*shadow*/ QColor(0x76, 0x76, 0x76),
        /*highlight*/ QColor(0x30, 0x8C, 0xC6), /*link*/ QColor(0x1A, 0x5F, 0xB4),
        /*linkVisited*/ QColor(0x7B, 0x3F, 0xB2), /*toolTipBase*/ QColor(0xFF, 0xFF, 0xF0),
        /*disabledText*/ QColor(0xA8, 0xA8, 0xA8), /*disabledHighlight*/ QColor(0x91, 0x91, 0x91));
    return palette;
}

QPalette ThemeManager::darkPalette()
{
    static const QPalette palette = makePalette(
        /*window*/ QColor(0x2B, 0x2B, 0x2D), /*windowText*/ QColor(0xEC, 0xEC, 0xEE),
        /*base*/ QColor(0x1E, 0x1E, 0x20),
        /*alternateBase*/ QColor(0x26, 0x26, 0x28), /*button*/ QColor(0x3A, 0x3A, 0x3C),
        /*light*/ QColor(0x4E, 0x4E, 0x50), /*midlight*/ QColor(0x42, 0x42, 0x44),
        /*mid*/ QColor(0x2F, 0x2F, 0x31),
        /*dark*/ QColor(0x1A, 0x1A, 0x1C), /*shadow*/ QColor(0x0A, 0x0A, 0x0A),
        /*highlight*/ QColor(0x2A, 0x82, 0xDA), /*link*/ QColor(0x5A, 0xA0, 0xFF),
        /*linkVisited*/ QColor(0xB4, 0x8C, 0xFF), /*toolTipBase*/ QColor(0x3C, 0x3C, 0x3E),
        /*disabledText*/ QColor(0x76, 0x76, 0x78), /*disabledHighlight*/ QColor(0x50, 0x50, 0x52));
    return palette;
}
