/*
 * Drives a real ThemePanel with mouse and keyboard and checks it against the ThemeManager behind
 * it and the values saved in QSettings. init() empties the settings before each test; openPanel()
 * then builds client, manager and panel on them, and cleanup() takes these down in reverse. A test
 * that needs stored values has to write them before openPanel(). Input given to the panel must
 * show up in the manager and the checked buttons, and changes made on the manager must show up in
 * the panel.
 */
#include "screens/ThemePanel.h"
#include "support/ManualScheduler.h"
#include "theme/AppearancePortalClient.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeManager.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

class ThemeSettingsViewTest : public QObject
{
    Q_OBJECT

private:
    QSettings m_settings { u"Orlund"_s, u"Tessaro"_s };
    std::unique_ptr<AppearancePortalClient> m_client;
    std::unique_ptr<ThemeManager> m_manager;
    ManualScheduler m_delays;
    std::unique_ptr<ThemePanel> m_view;

    // Opens a fresh panel and waits until it is on screen. The manager is given references to the
    // settings and the client, and the panel one to the manager, so they are made in that order.
    // Tests call it once each.
    ThemePanel& openPanel()
    {
        m_client = std::make_unique<AppearancePortalClient>();
        // Delays left over from an earlier test are dropped before the manager gets its scheduler,
        // so that pending() shows only this test's work.
        m_delays = {};
        m_manager = std::make_unique<ThemeManager>(m_settings, *m_client, m_delays.scheduler());
        m_view = std::make_unique<ThemePanel>(*m_manager);
        m_view->show();
        // QVERIFY returns without a value and cannot be used in a function that returns a
        // reference, so a failure ends the program.
        if (!QTest::qWaitForWindowExposed(m_view.get()))
            qFatal("the panel was not exposed");
        return *m_view;
    }

    // Collects all checked modes, not just the first, so a test also notices none or two at once.
    // The order is fixed: light, dark, system.
    static QStringList checkedModes(const ThemePanel& view)
    {
        QStringList modes;
        for (const auto& mode : { u"light"_s, u"dark"_s, u"system"_s }) {
            if (view.modeButton(mode)->isChecked())
                modes << mode;
        }
        return modes;
    }

    static QStringList checkedSwatches(const ThemePanel& view)
    {
        QStringList ids;
        for (const QAbstractButton* swatch : view.swatchButtons()) {
            if (swatch->isChecked())
                ids << swatch->property("presetId").toString();
        }
        return ids;
    }

    QString stored(const char* key) const
    {
        // A second QSettings object of the same names sees changes made through the first at once,
        // within one process. A missing key gives an empty string.
        return QSettings(u"Orlund"_s, u"Tessaro"_s).value(QLatin1StringView(key)).toString();
    }

    // The colour painted at a point of a child widget, read from a fresh rendering of the panel.
    QColor paintedAt(const QWidget* child, QPoint local) const
    {
        const QImage image = m_view->grab().toImage();
        // mapTo() turns the child's point into the panel's. It is then used as a pixel position,
        // which needs a device pixel ratio of 1.
        return image.pixelColor(child->mapTo(m_view.get(), local));
    }

    // Focus on a control of the panel as Tab gives it, in the active panel.
    QWidget* focusByKeyboard(QWidget* widget)
    {
        m_view->activateWindow();
        // QApplication::focusWidget() reports a widget only in the active window, so the
        // activation has to come first. Null means that the panel did not become active; callers
        // check for it.
        if (!QTest::qWaitForWindowActive(m_view.get()))
            return nullptr;
        widget->setFocus(Qt::TabFocusReason);
        return QApplication::focusWidget();
    }

    static QList<QAbstractButton*> tabStops(const QList<QAbstractButton*>& buttons)
    {
        QList<QAbstractButton*> stops;
        for (QAbstractButton* button : buttons) {
            // A bit test: Qt::StrongFocus includes Qt::TabFocus, Qt::ClickFocus does not.
            if (button->focusPolicy() & Qt::TabFocus)
                stops << button;
        }
        return stops;
    }

private Q_SLOTS:
    void init()
    {
        // clear() removes what the previous test stored and sync() writes that out, so the test
        // starts from the defaults.
        m_settings.clear();
        m_settings.sync();
    }

    void cleanup()
    {
        // Each object goes before the one it was given a reference to: the panel before the
        // manager, the manager before the client.
        m_view.reset();
        m_manager.reset();
        m_client.reset();
    }

    void layoutAndTexts()
    {
        ThemePanel& view = openPanel();
        QCOMPARE(view.size(), QSize(270, 350));
        QStringList labels;
        for (const QLabel* label : view.findChildren<QLabel*>())
            labels << label->text();
        QVERIFY(labels.contains(u"Cấu hình Giao diện"_s));
        QVERIFY(labels.contains(u"CHẾ ĐỘ HIỂN THỊ"_s));
        QVERIFY(labels.contains(u"MÀU CHỦ ĐẠO"_s));
        QCOMPARE(view.modeButton(u"light"_s)->text(), u"Sáng"_s);
        QCOMPARE(view.modeButton(u"dark"_s)->text(), u"Tối"_s);
        QCOMPARE(view.modeButton(u"system"_s)->text(), u"Tự động"_s);
        QCOMPARE(view.modeButton(u"system"_s)->accessibleName(), u"Tự động"_s);

        // Three equal buttons left to right.
        const QWidget* light = view.modeButton(u"light"_s);
        const QWidget* dark = view.modeButton(u"dark"_s);
        const QWidget* system = view.modeButton(u"system"_s);
        QVERIFY(light->x() < dark->x() && dark->x() < system->x());
        QVERIFY(qAbs(light->width() - system->width()) <= 1);

        QCOMPARE(view.swatchButtons().size(), 50);
        for (int i = 0; i < 50; ++i) {
            const ColorPreset& preset = m_manager->presets().at(i);
            const QAbstractButton* swatch = view.swatchButtons().at(i);
            QCOMPARE(swatch->toolTip(), preset.name);
            QCOMPARE(swatch->accessibleName(), preset.name);
        }
        QCOMPARE(view.swatchButtons().constLast()->toolTip(), u"Ca-cao (Cocoa)"_s);

        // Seven columns in table order: the eighth swatch starts the second row.
        const auto* first = view.swatchButtons().at(0);
        const auto* seventh = view.swatchButtons().at(6);
        const auto* eighth = view.swatchButtons().at(7);
        QCOMPARE(seventh->y(), first->y());
        QCOMPARE(eighth->x(), first->x());
        // The centres lie 26 + 8 = 34 pixels apart, so the seventh is 6 × 34 = 204 to the right of
        // the first.
        QCOMPARE(seventh->geometry().center().x() - first->geometry().center().x(), 6 * (26 + 8));
        QCOMPARE(eighth->geometry().center().y() - first->geometry().center().y(), 26 + 8);
        // 50 swatches are seven full rows of seven and one more, which starts the eighth row.
        QCOMPARE(view.swatchButtons().constLast()->x(), first->x());

        const auto* area = view.findChild<QScrollArea*>(u"swatchArea"_s);
        QVERIFY(area);
        QCOMPARE(area->height(), 190);
        // The centres of the first and last rows are 7 × 34 = 238 pixels apart, more than the
        // area's height of 190, so there must be something to scroll.
        QVERIFY(area->verticalScrollBar()->maximum() > 0);
    }

    void defaultSelection()
    {
        ThemePanel& view = openPanel();
        QCOMPARE(checkedModes(view), QStringList { u"system"_s });
        QCOMPARE(checkedSwatches(view), QStringList { u"emerald"_s });
        QCOMPARE(view.shownPresetName(), u"Ngọc lục bảo (Emerald)"_s);
    }

    void clickingAModeButton_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("Sáng") << u"light"_s;
        QTest::newRow("Tối") << u"dark"_s;
        QTest::newRow("Tự động") << u"system"_s;
    }

    void clickingAModeButton()
    {
        QFETCH(QString, mode);
        ThemePanel& view = openPanel();
        QSignalSpy changed(m_manager.get(), &ThemeManager::changed);
        // The second round clicks the mode that is already chosen: it has to stay checked, and
        // changed() must be emitted again. Clearing the spy keeps the first round's signals from
        // counting.
        for (int round = 0; round < 2; ++round) {
            changed.clear();
            QTest::mouseClick(view.modeButton(mode), Qt::LeftButton);
            QCOMPARE(m_manager->appearanceMode(), mode);
            QCOMPARE(stored(ThemeManager::appearanceModeKey), mode);
            QVERIFY(!changed.isEmpty());
            QCOMPARE(checkedModes(view), QStringList { mode });
        }
        // Dark only for the dark mode: for `system` the test expects a light display.
        QCOMPARE(m_manager->isDarkDisplay(), mode == u"dark"_s);
        // A chosen mode is no toggle: nothing is scheduled for the inbox page.
        QVERIFY(m_delays.pending().isEmpty());
    }

    void clickingASwatch()
    {
        ThemePanel& view = openPanel();
        QAbstractButton* gold = view.swatchButton(u"gold"_s);
        QSignalSpy changed(m_manager.get(), &ThemeManager::changed);
        for (int round = 0; round < 2; ++round) {
            changed.clear();
            QTest::mouseClick(gold, Qt::LeftButton);
            QCOMPARE(m_manager->activePresetId(), u"gold"_s);
            QCOMPARE(stored(ThemeManager::activePresetIdKey), u"gold"_s);
            QVERIFY(!changed.isEmpty());
            QCOMPARE(checkedSwatches(view), QStringList { u"gold"_s });
            QCOMPARE(view.shownPresetName(), u"Vàng hoàng kim (Gold)"_s);
        }
        // Every preset's name fits the caption row whole.
        const auto* name = view.findChild<QLabel*>(u"activePresetName"_s);
        for (const ColorPreset& preset : m_manager->presets()) {
            // Set through the manager, not by clicks, so this also checks that the caption follows
            // it.
            m_manager->setActivePresetId(preset.id);
            QCOMPARE(name->text(), preset.name);
            // Compares the text's full width with the room inside the label; a wider name would
            // not fit.
            QVERIFY2(name->contentsRect().width() >= name->fontMetrics().horizontalAdvance(preset.name),
                qPrintable(preset.id));
        }
        // The mode is untouched.
        QCOMPARE(checkedModes(view), QStringList { u"system"_s });
        // Choosing a colour must not store a mode, not even the default one.
        QVERIFY(!m_settings.contains(u"theme_appearance_mode"_s));
    }

    void unknownStoredValuesSelectNothing()
    {
        // Written before openPanel(), so the manager meets them when it starts.
        m_settings.setValue(u"theme_appearance_mode"_s, u"sepia"_s);
        m_settings.setValue(u"theme_active_preset_id"_s, u"unicorn"_s);
        ThemePanel& view = openPanel();
        QCOMPARE(checkedModes(view), QStringList());
        QCOMPARE(checkedSwatches(view), QStringList());
        // No swatch is checked, yet the caption falls back to the default preset's name.
        QCOMPARE(view.shownPresetName(), u"Ngọc lục bảo (Emerald)"_s);
    }

    void toggleMovesTheSelection()
    {
        ThemePanel& view = openPanel();
        // From `system` the first toggle goes to dark, the second to light and not back to
        // `system`.
        m_manager->toggleTheme();
        QCOMPARE(checkedModes(view), QStringList { u"dark"_s });
        m_manager->toggleTheme();
        QCOMPARE(checkedModes(view), QStringList { u"light"_s });
    }

    void tabStopsOnceInEachGroup()
    {
        ThemePanel& view = openPanel();
        QList<QAbstractButton*> modes;
        for (const auto& mode : { u"light"_s, u"dark"_s, u"system"_s })
            modes << view.modeButton(mode);
        // The stops are the chosen mode and the chosen colour.
        QCOMPARE(tabStops(modes), QList { view.modeButton(u"system"_s) });
        QCOMPARE(tabStops(view.swatchButtons()), QList { view.swatchButton(u"emerald"_s) });
        m_manager->setActivePresetId(u"cocoa"_s);
        QCOMPARE(tabStops(view.swatchButtons()), QList { view.swatchButton(u"cocoa"_s) });

        QVERIFY(focusByKeyboard(view.modeButton(u"system"_s)));
        // Entering the grid at the chosen colour scrolls it into view.
        const auto* bar = view.findChild<QScrollArea*>(u"swatchArea"_s)->verticalScrollBar();
        // Focus on a mode button must leave the grid unscrolled, or the check after Tab would
        // prove nothing.
        QCOMPARE(bar->value(), 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), view.swatchButton(u"cocoa"_s));
        // The chosen swatch is the lone one in the last row, so bringing it into view means
        // scrolling to the end.
        QCOMPARE(bar->value(), bar->maximum());
        QSet<QWidget*> reached;
        // Each pass goes Tab or Backtab, then Tab. With two stops every move swaps between them:
        // from cocoa to system and back. A third stop, such as the scroll area, would turn up in
        // `reached`.
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), i % 2 ? Qt::Key_Backtab : Qt::Key_Tab);
            reached << QApplication::focusWidget();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached << QApplication::focusWidget();
        }
        QCOMPARE(reached, (QSet<QWidget*> { view.modeButton(u"system"_s), view.swatchButton(u"cocoa"_s) }));
    }

    void arrowKeysWalkTheSwatches_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to");
        // Seven to a row; the last row holds only the fiftieth swatch.
        QTest::newRow("Right moves one") << 0 << int(Qt::Key_Right) << 1;
        QTest::newRow("Left moves one") << 8 << int(Qt::Key_Left) << 7;
        // Indexes count along the rows: 1 + 7 = 8 is the swatch straight below.
        QTest::newRow("Down moves a row") << 1 << int(Qt::Key_Down) << 8;
        QTest::newRow("Up moves a row") << 8 << int(Qt::Key_Up) << 1;
        QTest::newRow("Home goes first") << 20 << int(Qt::Key_Home) << 0;
        QTest::newRow("End goes last") << 3 << int(Qt::Key_End) << 49;
        QTest::newRow("Left at the first stays") << 0 << int(Qt::Key_Left) << 0;
        QTest::newRow("Up in the first row stays") << 3 << int(Qt::Key_Up) << 3;
        // 42 + 7 = 49 is the last swatch; 43 + 7 = 50 would be past it, so in the next row the
        // focus stays.
        QTest::newRow("Down to the short last row") << 42 << int(Qt::Key_Down) << 49;
        QTest::newRow("Down with nothing below stays") << 43 << int(Qt::Key_Down) << 43;
        QTest::newRow("Right at the last stays") << 49 << int(Qt::Key_Right) << 49;
    }

    void arrowKeysWalkTheSwatches()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, to);
        ThemePanel& view = openPanel();
        QVERIFY(focusByKeyboard(view.swatchButtons().at(from)));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(QApplication::focusWidget(), view.swatchButtons().at(to));
        // The walk only moves the focus, and the Tab stop with it; the colour stays.
        QCOMPARE(tabStops(view.swatchButtons()), QList { view.swatchButtons().at(to) });
        QCOMPARE(m_manager->activePresetId(), u"emerald"_s);
        // The focused swatch is in view.
        const auto* area = view.findChild<QScrollArea*>(u"swatchArea"_s);
        // The swatch's rectangle in the viewport's coordinates; contains() asks for the whole of
        // it, not just a part.
        const QRect inViewport(view.swatchButtons().at(to)->mapTo(area->viewport(), QPoint()),
            view.swatchButtons().at(to)->size());
        QVERIFY(area->viewport()->rect().contains(inViewport));
    }

    void keysChooseTheFocusedChoice_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
    }

    void keysChooseTheFocusedChoice()
    {
        QFETCH(int, key);
        ThemePanel& view = openPanel();
        QVERIFY(focusByKeyboard(view.swatchButton(u"emerald"_s)));
        // End takes the focus to the last swatch, cocoa, so the key that follows has a new choice
        // to make; emerald was chosen already.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(m_manager->activePresetId(), u"cocoa"_s);
        QCOMPARE(view.shownPresetName(), u"Ca-cao (Cocoa)"_s);

        // The mode row is walked and chosen the same way.
        QVERIFY(focusByKeyboard(view.modeButton(u"system"_s)));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QCOMPARE(QApplication::focusWidget(), view.modeButton(u"dark"_s));
        QCOMPARE(m_manager->appearanceMode(), u"system"_s);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
        QCOMPARE(QApplication::focusWidget(), view.modeButton(u"light"_s));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(m_manager->appearanceMode(), u"light"_s);
        QCOMPARE(checkedModes(view), QStringList { u"light"_s });
    }

    void screenReadersHearNamesAndTheChoice()
    {
        ThemePanel& view = openPanel();
        for (const QAbstractButton* swatch : view.swatchButtons()) {
            QAccessibleInterface* accessible
                = QAccessible::queryAccessibleInterface(const_cast<QAbstractButton*>(swatch));
            QVERIFY(accessible);
            QCOMPARE(accessible->text(QAccessible::Name), swatch->toolTip());
            QVERIFY(accessible->state().checkable);
            // `checked` is a one-bit field, so it is turned into a bool before the comparison.
            QCOMPARE(
                bool(accessible->state().checked), swatch->property("presetId").toString() == u"emerald"_s);
        }
        QAccessibleInterface* system = QAccessible::queryAccessibleInterface(view.modeButton(u"system"_s));
        QCOMPARE(system->text(QAccessible::Name), u"Tự động"_s);
        QVERIFY(system->state().checked);
        QVERIFY(!QAccessible::queryAccessibleInterface(view.modeButton(u"dark"_s))->state().checked);
    }

    void swatchesShowTheirOwnColour_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << u"light"_s;
        QTest::newRow("dark") << u"dark"_s;
    }

    void swatchesShowTheirOwnColour()
    {
        QFETCH(QString, mode);
        ThemePanel& view = openPanel();
        m_manager->setAppearanceMode(mode);
        m_manager->setActivePresetId(u"rose"_s);
        const bool dark = mode == u"dark"_s;
        // The application palette reaches the panel one event-loop turn later.
        QTRY_COMPARE(isDarkPalette(view.palette()), dark);
        for (const auto& id : { u"mint"_s, u"gold"_s, u"ruby"_s }) {
            const QAbstractButton* swatch = view.swatchButton(id);
            // An id added to this list must be in the preset table, since the search result is
            // used directly.
            const ColorPreset preset = *std::find_if(m_manager->presets().cbegin(),
                m_manager->presets().cend(), [&](const ColorPreset& p) { return p.id == id; });
            QCOMPARE(paintedAt(swatch, swatch->rect().center()).rgb(),
                hex(dark ? preset.darkHex : preset.lightHex).rgb());
        }
        // The selected mode button is painted in the accent of the display shown.
        const QAbstractButton* selected = view.modeButton(mode);
        // Sampled 4 pixels in from the left edge at mid-height, away from the corners. The
        // expected colours are written out, not read from the preset, so a wrong value in the
        // table shows up too.
        QCOMPARE(paintedAt(selected, QPoint(4, selected->height() / 2)).rgb(),
            hex(dark ? u"#F472B6" : u"#BE185D").rgb());
    }
};

QTEST_MAIN(ThemeSettingsViewTest)
#include "tst_themepanel.moc"
