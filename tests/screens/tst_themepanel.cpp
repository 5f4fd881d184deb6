#include "support/ManualScheduler.h"
#include "theme/AppearancePortalClient.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeManager.h"
#include "screens/ThemePanel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

class ThemeSettingsViewTest : public QObject
{
    Q_OBJECT

private:
    QSettings m_settings{u"Orlund"_s, u"Tessaro"_s};
    std::unique_ptr<AppearancePortalClient> m_client;
    std::unique_ptr<ThemeManager> m_manager;
    ManualScheduler m_delays;
    std::unique_ptr<ThemePanel> m_view;

    ThemePanel& openPanel()
    {
        m_client = std::make_unique<AppearancePortalClient>();
        m_delays = {};
        m_manager = std::make_unique<ThemeManager>(m_settings, *m_client, m_delays.scheduler());
        m_view = std::make_unique<ThemePanel>(*m_manager);
        m_view->show();
        if (!QTest::qWaitForWindowExposed(m_view.get()))
            qFatal("the panel was not exposed");
        return *m_view;
    }

    static QStringList checkedModes(const ThemePanel& view)
    {
        QStringList modes;
        for (const auto& mode : {u"light"_s, u"dark"_s, u"system"_s}) {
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
        return QSettings(u"Orlund"_s, u"Tessaro"_s).value(QLatin1StringView(key)).toString();
    }

    // The colour painted at a point of a child widget, read from a fresh rendering of the panel.
    QColor paintedAt(const QWidget* child, QPoint local) const
    {
        const QImage image = m_view->grab().toImage();
        return image.pixelColor(child->mapTo(m_view.get(), local));
    }

private Q_SLOTS:
    void init()
    {
        m_settings.clear();
        m_settings.sync();
    }

    void cleanup()
    {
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
            QVERIFY(swatch->focusPolicy() & Qt::TabFocus);
        }
        QCOMPARE(view.swatchButtons().constLast()->toolTip(), u"Ca-cao (Cocoa)"_s);

        // Seven columns in table order: the eighth swatch starts the second row.
        const auto* first = view.swatchButtons().at(0);
        const auto* seventh = view.swatchButtons().at(6);
        const auto* eighth = view.swatchButtons().at(7);
        QCOMPARE(seventh->y(), first->y());
        QCOMPARE(eighth->x(), first->x());
        QCOMPARE(seventh->geometry().center().x() - first->geometry().center().x(), 6 * (26 + 8));
        QCOMPARE(eighth->geometry().center().y() - first->geometry().center().y(), 26 + 8);
        QCOMPARE(view.swatchButtons().constLast()->x(), first->x());

        const auto* area = view.findChild<QScrollArea*>(u"swatchArea"_s);
        QVERIFY(area);
        QCOMPARE(area->height(), 190);
        QVERIFY(area->verticalScrollBar()->maximum() > 0);
    }

    void defaultSelection()
    {
        ThemePanel& view = openPanel();
        QCOMPARE(checkedModes(view), QStringList{u"system"_s});
        QCOMPARE(checkedSwatches(view), QStringList{u"emerald"_s});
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
        for (int round = 0; round < 2; ++round) {
            changed.clear();
            QTest::mouseClick(view.modeButton(mode), Qt::LeftButton);
            QCOMPARE(m_manager->appearanceMode(), mode);
            QCOMPARE(stored(ThemeManager::appearanceModeKey), mode);
            QVERIFY(!changed.isEmpty());
            QCOMPARE(checkedModes(view), QStringList{mode});
        }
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
            QCOMPARE(checkedSwatches(view), QStringList{u"gold"_s});
            QCOMPARE(view.shownPresetName(), u"Vàng hoàng kim (Gold)"_s);
        }
        // Every preset's name fits the caption row whole.
        const auto* name = view.findChild<QLabel*>(u"activePresetName"_s);
        for (const ColorPreset& preset : m_manager->presets()) {
            m_manager->setActivePresetId(preset.id);
            QCOMPARE(name->text(), preset.name);
            QVERIFY2(name->contentsRect().width() >= name->fontMetrics().horizontalAdvance(preset.name),
                     qPrintable(preset.id));
        }
        // The mode is untouched.
        QCOMPARE(checkedModes(view), QStringList{u"system"_s});
        QVERIFY(!m_settings.contains(u"theme_appearance_mode"_s));
    }

    void unknownStoredValuesSelectNothing()
    {
        m_settings.setValue(u"theme_appearance_mode"_s, u"sepia"_s);
        m_settings.setValue(u"theme_active_preset_id"_s, u"unicorn"_s);
        ThemePanel& view = openPanel();
        QCOMPARE(checkedModes(view), QStringList());
        QCOMPARE(checkedSwatches(view), QStringList());
        QCOMPARE(view.shownPresetName(), u"Ngọc lục bảo (Emerald)"_s);
    }

    void toggleMovesTheSelection()
    {
        ThemePanel& view = openPanel();
        m_manager->toggleTheme();
        QCOMPARE(checkedModes(view), QStringList{u"dark"_s});
        m_manager->toggleTheme();
        QCOMPARE(checkedModes(view), QStringList{u"light"_s});
    }

    void keyboardReachesEverySwatch()
    {
        ThemePanel& view = openPanel();
        view.activateWindow();
        view.modeButton(u"system"_s)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), view.swatchButtons().at(0));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), view.swatchButtons().at(1));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), view.swatchButtons().at(8));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(m_manager->activePresetId(), m_manager->presets().at(8).id);

        // Walking down to the last row scrolls it into view.
        const auto* bar = view.findChild<QScrollArea*>(u"swatchArea"_s)->verticalScrollBar();
        QCOMPARE(bar->value(), 0);
        for (int i = 0; i < 7; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), view.swatchButtons().at(43));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), view.swatchButtons().at(43));
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), view.swatchButtons().at(49));
        QCOMPARE(bar->value(), bar->maximum());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(m_manager->activePresetId(), u"cocoa"_s);
        QCOMPARE(view.shownPresetName(), u"Ca-cao (Cocoa)"_s);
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
        for (const auto& id : {u"mint"_s, u"gold"_s, u"ruby"_s}) {
            const QAbstractButton* swatch = view.swatchButton(id);
            const ColorPreset preset = *std::find_if(m_manager->presets().cbegin(), m_manager->presets().cend(),
                                                     [&](const ColorPreset& p) { return p.id == id; });
            QCOMPARE(paintedAt(swatch, swatch->rect().center()).rgb(), hex(dark ? preset.darkHex : preset.lightHex).rgb());
        }
        // The selected mode button is painted in the accent of the display shown.
        const QAbstractButton* selected = view.modeButton(mode);
        QCOMPARE(paintedAt(selected, QPoint(4, selected->height() / 2)).rgb(), hex(dark ? u"#F472B6" : u"#BE185D").rgb());
    }
};

QTEST_MAIN(ThemeSettingsViewTest)
#include "tst_themepanel.moc"
