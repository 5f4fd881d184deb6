#pragma once

#include "core/Scheduler.h"
#include "theme/ThemeColors.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPalette>
#include <QString>
#include <optional>

class AppearancePortalClient;
class QSettings;

// One accent colour choice: a colour for light and one for dark display.
struct ColorPreset
{
    QString id;
    QString name; // tooltip text: Vietnamese name with the English one in parentheses
    QString lightHex; // "#" and six upper-case hexadecimal digits
    QString darkHex;

    bool operator==(const ColorPreset&) const = default;
};

// The application's appearance: display mode ("light", "dark" or "system") and accent preset,
// kept in the preferences and applied to the application and its windows as palettes.
// Main thread only.
class ThemeManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(
        QString appearanceMode READ appearanceMode WRITE setAppearanceMode NOTIFY appearanceModeChanged)
    Q_PROPERTY(
        QString activePresetId READ activePresetId WRITE setActivePresetId NOTIFY activePresetIdChanged)

public:
    enum class ColorScheme { Light, Dark, None };
    Q_ENUM(ColorScheme)

    static constexpr auto appearanceModeKey = "theme_appearance_mode";
    static constexpr auto activePresetIdKey = "theme_active_preset_id";
    static constexpr auto defaultAppearanceMode = "system";
    static constexpr auto defaultPresetId = "emerald";
    static constexpr auto lightMode = "light";
    static constexpr auto darkMode = "dark";
    static constexpr auto systemMode = "system";
    // Delay between a toggle and the themeChanged() signal.
    static constexpr int themeChangedDelayMs = 100;

    // The process-wide manager on QSettings("Orlund", "Tessaro") and the session bus's portal.
    static ThemeManager& shared();

    // Reads the preferences from settings; applies the mode at once when the application object
    // exists, else as soon as its event loop runs. settings and portal must outlive the manager.
    // schedule runs the delayed theme-changed signal.
    ThemeManager(QSettings& settings, AppearancePortalClient& portal,
        Scheduler schedule = eventLoopScheduler(), QObject* parent = nullptr);
    ~ThemeManager() override;

    QString appearanceMode() const { return m_appearanceMode; }
    // Every assignment, also of the same value, stores the mode, applies it and emits changed().
    void setAppearanceMode(const QString& mode);

    QString activePresetId() const { return m_activePresetId; }
    // Every assignment, also of the same value, stores the id and emits changed().
    void setActivePresetId(const QString& id);

    const QList<ColorPreset>& presets() const;
    // The preset whose id is activePresetId, else the first one ("emerald").
    ColorPreset activePreset() const;

    // Light for "light", Dark for "dark", None (follow the desktop) for anything else.
    ColorScheme colorScheme() const;

    // Sets the palette the mode stands for on the application and every top-level window.
    void updateSystemAppearance();

    // "light" <-> "dark"; from "system" (or an unknown mode) to the opposite of what is shown.
    // Emits themeChanged() themeChangedDelayMs later, once for every toggle.
    void toggleTheme();

    // True iff what the application shows is dark. Without an application object: false.
    bool isDarkDisplay() const;

    // The accent and its wash as dynamic colours: a copy of the active preset taken now,
    // resolved when painted.
    DynamicColor accent() const;
    DynamicColor accentWash() const;
    // The same, resolved for what the application shows now.
    QColor accentColor() const;
    QColor accentWashColor() const;
    // ... or against the palette of the widget that paints.
    QColor accentColor(const QPalette& paintingPalette) const;
    QColor accentWashColor(const QPalette& paintingPalette) const;
    // Whether the accent of the active preset, in the application-wide display, is light
    // enough to need dark text on it: "#1F2937" contrasts more with it than white.
    bool isAccentLight() const;
    // "#1F2937" on a light accent, else white; decided when read.
    QColor onAccentColor() const;

    // What is painted in the accent on the window of the painting palette, each the accent
    // itself where that already meets WCAG AA, else mixed toward black or white just enough:
    // the fill of a selected control (3:1 against the window) and the text and symbols on it
    // (4.5:1 on the fill) ...
    QColor accentFillColor(const QPalette& paintingPalette) const;
    QColor onAccentFillColor(const QPalette& paintingPalette) const;
    // ... a selection mark drawn on the window, such as a ring (3:1) ...
    QColor accentMarkColor(const QPalette& paintingPalette) const;
    // ... and text in the accent (4.5:1), on the window and on the accent wash over it.
    QColor accentTextColor(const QPalette& paintingPalette) const;

    // The palettes "light" and "dark" put on the application (Fusion-style).
    static QPalette lightPalette();
    static QPalette darkPalette();

Q_SIGNALS:
    void appearanceModeChanged(const QString& mode);
    void activePresetIdChanged(const QString& id);
    // Whenever the display switches between light and dark, whatever the cause (a mode change,
    // or the desktop's own preference while following it).
    void displayAppearanceChanged(bool dark);
    // Any published change, and every display switch: views showing theme colours read them again.
    void changed();
    // themeChangedDelayMs after each toggleTheme(): the inbox page takes the new appearance then.
    void themeChanged();

private:
    QPalette paletteForMode() const;
    // Applies the mode; true when the display switched between light and dark.
    bool applyMode();

    QSettings& m_settings;
    AppearancePortalClient& m_portal;
    Scheduler m_schedule;
    QString m_appearanceMode;
    QString m_activePresetId;
    std::optional<bool> m_shownDark;
};
