#include "screens/FooterBar.h"
#include "screens/PagePickerRow.h"
#include "screens/ScreenColors.h"
#include "screens/SelectionMark.h"
#include "support/ManualScheduler.h"
#include "theme/AppearancePortalClient.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeManager.h"

#include <QApplication>
#include <QSettings>
#include <QTest>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// What one pair paints, read from the roles and functions the widgets paint with.
struct Pair
{
    QColor foreground;
    QColor background; // opaque: what the foreground is seen on
    double minimum;
};

struct Context
{
    const ThemeManager& theme;
    const QPalette& palette;
    const ColorPreset& preset;
    bool dark;

    QColor window() const { return palette.color(QPalette::Window); }
    QColor accentWash() const { return ThemeColors::composited(theme.accentWashColor(palette), window()); }
    QColor pickerRow(bool picked) const { return PagePickerRow::background(theme, palette, picked ? 1 : 0); }
};

using PairOf = std::function<Pair(const Context&)>;

constexpr double text = ThemeColors::textContrast;
constexpr double graphic = ThemeColors::graphicContrast;

Pair footerItem(
    const Context& c, FooterItemButton::Kind kind, const QString& id, const QColor& colour, bool highlighted)
{
    FooterItemButton item(kind, id, u"globe"_s, id, colour);
    item.setPalette(c.palette);
    if (highlighted) {
        const QColor wash = ThemeColors::composited(
            ScreenColors::withOpacity(
                kind == FooterItemButton::Kind::Support ? ScreenColors::warning(c.palette) : colour,
                FooterItemButton::highlightWash),
            c.window());
        return { item.accent(), wash, text };
    }
    // Idle, as the item paints before any pointer comes near.
    return { item.contentColor(), c.window(), text };
}

const QList<std::pair<QString, PairOf>>& pairs()
{
    static const QList<std::pair<QString, PairOf>> table = [] {
        QList<std::pair<QString, PairOf>> t = {
            { u"theme panel: selected mode button on the panel"_s,
                [](const Context& c) -> Pair {
                    return { c.theme.accentFillColor(c.palette), c.window(), graphic };
                } },
            { u"theme panel: selected mode button's title and symbol"_s,
                [](const Context& c) -> Pair {
                    return { c.theme.onAccentFillColor(c.palette), c.theme.accentFillColor(c.palette), text };
                } },
            { u"theme panel: mode button's title"_s,
                [](const Context& c) -> Pair {
                    return { c.palette.color(QPalette::WindowText),
                        ThemeColors::composited(
                            ScreenColors::withOpacity(c.palette.color(QPalette::Base), 0.5), c.window()),
                        text };
                } },
            { u"theme panel: captions"_s,
                [](const Context& c) -> Pair {
                    return { ScreenColors::secondaryText(c.palette), c.window(), text };
                } },
            { u"theme panel: preset name"_s,
                [](const Context& c) -> Pair {
                    return { c.theme.accentTextColor(c.palette), c.window(), text };
                } },
            { u"theme panel: check mark on the selected swatch"_s,
                [](const Context& c) -> Pair {
                    const QColor swatch = hex(c.dark ? c.preset.darkHex : c.preset.lightHex);
                    return { ThemeColors::textOn(swatch), swatch, graphic };
                } },
            { u"theme panel: ring of the selected swatch"_s,
                [](const Context& c) -> Pair {
                    return { c.palette.color(QPalette::WindowText), c.window(), graphic };
                } },
            { u"account badge: selected circle on the rail"_s,
                [](const Context& c) -> Pair {
                    return { c.theme.accentFillColor(c.palette), c.window(), graphic };
                } },
            { u"account badge: letter on the selected circle"_s,
                [](const Context& c) -> Pair {
                    return { c.theme.onAccentFillColor(c.palette), c.theme.accentFillColor(c.palette), text };
                } },
            { u"account badge: keyboard focus dashes on the selected circle"_s,
                [](const Context& c) -> Pair {
                    return { SelectionMark::focusOutlineColour(c.palette, true),
                        c.theme.accentFillColor(c.palette), graphic };
                } },
            { u"keyboard focus ring of the panel's and footer's controls"_s,
                [](const Context& c) -> Pair {
                    return { c.palette.color(QPalette::Highlight), c.window(), graphic };
                } },
            { u"account badge, avatars, Page banner: accent text on the wash"_s,
                [](const Context& c) -> Pair {
                    return { c.theme.accentTextColor(c.palette), c.accentWash(), text };
                } },
            { u"page badge: selection ring on the rail"_s,
                [](const Context& c) -> Pair {
                    return { c.theme.accentMarkColor(c.palette), c.window(), graphic };
                } },
            { u"status dot: a connected Page, on the rail"_s,
                [](const Context& c) -> Pair {
                    return { ScreenColors::statusDot(ScreenColors::connected(c.palette), c.palette),
                        c.window(), graphic };
                } },
            { u"status dot: a proxy or a rejected token, on the rail"_s,
                [](const Context& c) -> Pair {
                    return { ScreenColors::statusDot(ScreenColors::warning(c.palette), c.palette), c.window(),
                        graphic };
                } },
            { u"page picker: check mark of a picked Page"_s,
                [](const Context& c) -> Pair {
                    return { ScreenColors::mark(ScreenColors::connected(c.palette), c.pickerRow(true)),
                        c.pickerRow(true), graphic };
                } },
            { u"page picker: tick in the check mark"_s,
                [](const Context& c) -> Pair {
                    const QColor fill
                        = ScreenColors::mark(ScreenColors::connected(c.palette), c.pickerRow(true));
                    return { ThemeColors::textOn(fill), fill, graphic };
                } },
            { u"page picker: mark of a Page already added"_s,
                [](const Context& c) -> Pair {
                    return { ScreenColors::mark(ScreenColors::neutral(c.palette), c.pickerRow(false)),
                        c.pickerRow(false), graphic };
                } },
            { u"page picker: empty ring"_s,
                [](const Context& c) -> Pair {
                    return { ScreenColors::mark(
                                 ScreenColors::withOpacity(c.palette.color(QPalette::PlaceholderText), 0.4),
                                 c.pickerRow(false)),
                        c.pickerRow(false), graphic };
                } },
            { u"page picker: Page ID on a row"_s,
                [](const Context& c) -> Pair {
                    return { PagePickerRow::secondaryTextColor(c.theme, c.palette), c.pickerRow(false),
                        text };
                } },
            { u"page picker: Page ID on a picked row"_s,
                [](const Context& c) -> Pair {
                    return { PagePickerRow::secondaryTextColor(c.theme, c.palette), c.pickerRow(true), text };
                } },
            { u"line edit: placeholder text"_s,
                [](const Context& c) -> Pair {
                    return { c.palette.color(QPalette::PlaceholderText), c.palette.color(QPalette::Base),
                        text };
                } },
            { u"rail tool button and add button: symbol"_s,
                [](const Context& c) -> Pair {
                    return { ScreenColors::secondaryText(c.palette), c.window(), graphic };
                } },
            { u"unread bubble: count"_s,
                [](const Context& c) -> Pair {
                    return { ScreenColors::onUnreadFill(c.palette), ScreenColors::unreadFill(c.palette),
                        text };
                } },
            { u"unread bubble of a muted Page: count"_s,
                [](const Context& c) -> Pair {
                    return { ScreenColors::onUnreadFill(c.palette), ScreenColors::mutedUnreadFill(c.palette),
                        text };
                } },
            { u"footer: version"_s,
                [](const Context& c) -> Pair {
                    return { FooterBar::versionTextColor(c.palette), c.window(), text };
                } },
            { u"footer: support label"_s,
                [](const Context& c) -> Pair {
                    return footerItem(c, FooterItemButton::Kind::Support,
                        QString::fromLatin1(FooterBar::supportId), ScreenColors::warning(c.palette), false);
                } },
            { u"footer: support label under the pointer"_s,
                [](const Context& c) -> Pair {
                    return footerItem(c, FooterItemButton::Kind::Support,
                        QString::fromLatin1(FooterBar::supportId), ScreenColors::warning(c.palette), true);
                } },
            { u"secondary labels of the dialogs"_s,
                [](const Context& c) -> Pair {
                    return { c.palette.color(QPalette::PlaceholderText), c.window(), text };
                } },
            { u"secondary labels in the account dialog's device box"_s,
                [](const Context& c) -> Pair {
                    return { c.palette.color(QPalette::PlaceholderText),
                        ThemeColors::composited(
                            ScreenColors::withOpacity(c.palette.color(QPalette::Base), 0.5), c.window()),
                        text };
                } },
            { u"push button label"_s,
                [](const Context& c) -> Pair {
                    return { c.palette.color(QPalette::ButtonText), c.palette.color(QPalette::Button), text };
                } },
            { u"add Page dialog: error text"_s,
                [](const Context& c) -> Pair {
                    const QColor red = ScreenColors::destructive(c.palette);
                    return { ScreenColors::textOnWashOf(red, ScreenColors::errorWashOpacity, c.palette),
                        ScreenColors::washOf(red, ScreenColors::errorWashOpacity, c.palette), text };
                } },
            { u"add Page dialog: error symbol"_s,
                [](const Context& c) -> Pair {
                    const QColor red = ScreenColors::destructive(c.palette);
                    return { ScreenColors::symbolOnWashOf(red, ScreenColors::errorWashOpacity, c.palette),
                        ScreenColors::washOf(red, ScreenColors::errorWashOpacity, c.palette), graphic };
                } },
            { u"add Page dialog: status of a found Page"_s,
                [](const Context& c) -> Pair {
                    const QColor green = ScreenColors::connected(c.palette);
                    return { ScreenColors::textOnWashOf(green, ScreenColors::connectedWashOpacity, c.palette),
                        ScreenColors::washOf(green, ScreenColors::connectedWashOpacity, c.palette), text };
                } },
            { u"add Page dialog: check mark of a found Page"_s,
                [](const Context& c) -> Pair {
                    const QColor green = ScreenColors::connected(c.palette);
                    return { ScreenColors::symbolOnWashOf(
                                 green, ScreenColors::connectedWashOpacity, c.palette),
                        ScreenColors::washOf(green, ScreenColors::connectedWashOpacity, c.palette), graphic };
                } },
            { u"message bar: text on a warning"_s,
                [](const Context& c) -> Pair {
                    return { c.palette.color(QPalette::WindowText),
                        ScreenColors::washOf(
                            ScreenColors::warning(c.palette), ScreenColors::noticeWashOpacity, c.palette),
                        text };
                } },
            { u"message bar: warning symbol"_s,
                [](const Context& c) -> Pair {
                    const QColor warning = ScreenColors::warning(c.palette);
                    return { ScreenColors::symbolOnWashOf(
                                 warning, ScreenColors::noticeWashOpacity, c.palette),
                        ScreenColors::washOf(warning, ScreenColors::noticeWashOpacity, c.palette), graphic };
                } },
            { u"message bar: close button on a warning"_s,
                [](const Context& c) -> Pair {
                    return { ScreenColors::secondaryText(c.palette),
                        ScreenColors::washOf(
                            ScreenColors::warning(c.palette), ScreenColors::noticeWashOpacity, c.palette),
                        graphic };
                } },
            { u"message bar: text on a notice"_s,
                [](const Context& c) -> Pair {
                    return { c.palette.color(QPalette::WindowText),
                        ScreenColors::washOf(
                            c.palette.color(QPalette::Highlight), ScreenColors::noticeWashOpacity, c.palette),
                        text };
                } },
            { u"message bar: close button on a notice"_s,
                [](const Context& c) -> Pair {
                    return { ScreenColors::secondaryText(c.palette),
                        ScreenColors::washOf(
                            c.palette.color(QPalette::Highlight), ScreenColors::noticeWashOpacity, c.palette),
                        graphic };
                } },
        };
        for (const FooterBar::SocialLink& link : FooterBar::defaultSocialLinks()) {
            t.append({ u"footer: "_s + link.label + u" symbol"_s, [link](const Context& c) {
                          Pair p = footerItem(c, FooterItemButton::Kind::Link, link.id, link.color, false);
                          p.minimum = graphic;
                          return p;
                      } });
            t.append({ u"footer: "_s + link.label + u" under the pointer"_s, [link](const Context& c) {
                          return footerItem(c, FooterItemButton::Kind::Link, link.id, link.color, true);
                      } });
        }
        return t;
    }();
    return table;
}

} // namespace

class ContrastTest : public QObject
{
    Q_OBJECT

    QSettings m_settings { u"Orlund"_s, u"Tessaro"_s };
    std::unique_ptr<AppearancePortalClient> m_client;
    std::unique_ptr<ThemeManager> m_manager;
    ManualScheduler m_delays;

private Q_SLOTS:
    void initTestCase()
    {
        m_settings.clear();
        m_client = std::make_unique<AppearancePortalClient>();
        m_manager = std::make_unique<ThemeManager>(m_settings, *m_client, m_delays.scheduler());
    }

    void relativeLuminanceAndRatioFollowWcag_data()
    {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("ratio");
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("same colour") << hex(u"#34D399") << hex(u"#34D399") << 1.0;
        // #767676 is the lightest grey with 4.5:1 on white.
        QTest::newRow("grey on white") << hex(u"#767676") << QColor(Qt::white) << 4.54;
        QTest::newRow("white on the dark text colour") << QColor(Qt::white) << hex(u"#1F2937") << 14.68;
    }

    void relativeLuminanceAndRatioFollowWcag()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, ratio);
        QVERIFY2(qAbs(ThemeColors::contrastRatio(a, b) - ratio) < 0.01,
            qPrintable(QString::number(ThemeColors::contrastRatio(a, b), 'f', 3)));
        QCOMPARE(ThemeColors::contrastRatio(a, b), ThemeColors::contrastRatio(b, a));
    }

    void everyPairMeetsAa_data()
    {
        QTest::addColumn<QString>("presetId");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("pair");
        for (const ColorPreset& preset : m_manager->presets()) {
            for (const bool dark : { false, true }) {
                for (int i = 0; i < pairs().size(); ++i) {
                    QTest::addRow("%s %s: %s", qPrintable(preset.id), dark ? "dark" : "light",
                        qPrintable(pairs().at(i).first))
                        << preset.id << dark << i;
                }
            }
        }
    }

    void everyPairMeetsAa()
    {
        QFETCH(QString, presetId);
        QFETCH(bool, dark);
        QFETCH(int, pair);
        // Every pair is read against the palette it is painted with, so the display mode stays.
        if (m_manager->activePresetId() != presetId)
            m_manager->setActivePresetId(presetId);
        const QPalette palette = dark ? ThemeManager::darkPalette() : ThemeManager::lightPalette();
        const ColorPreset preset = m_manager->activePreset();
        const auto& [name, pairOf] = pairs().at(pair);
        const Pair p = pairOf(Context { *m_manager, palette, preset, dark });
        QCOMPARE(p.background.alpha(), 255);
        const double ratio
            = ThemeColors::contrastRatio(ThemeColors::composited(p.foreground, p.background), p.background);
        QVERIFY2(ratio >= p.minimum,
            qPrintable(u"%1, preset %2 (%3): %4 on %5 is %6:1, below %7:1"_s.arg(name, preset.id,
                dark ? u"dark"_s : u"light"_s, p.foreground.name(QColor::HexArgb), p.background.name(),
                QString::number(ratio, 'f', 2), QString::number(p.minimum))));
    }
};

QTEST_MAIN(ContrastTest)
#include "tst_contrast.moc"
