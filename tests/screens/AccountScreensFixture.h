#pragma once

#include "records/Account.h"
#include "records/PageConfig.h"
#include "storage/DataStore.h"
#include "storage/KeychainService.h"
#include "support/FakeGraphServer.h"
#include "theme/AppearancePortalClient.h"
#include "theme/ThemeManager.h"

#include <QApplication>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <memory>

// A fresh data store in a folder of its own and a theme manager on preferences of its own, for
// one test function; the keychain is the test's private one. The Graph API is a fake one on
// 127.0.0.1 from the start, so no picture download or fallback address leaves the machine.
struct AccountScreensFixture
{
    FakeGraphServer graph;
    QTemporaryDir folder;
    KeychainService keychain;
    std::unique_ptr<DataStore> store;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<AppearancePortalClient> portal;
    std::unique_ptr<ThemeManager> theme;

    AccountScreensFixture()
    {
        graph.useAsGraphApi();
        store = std::make_unique<DataStore>(folder.filePath(QStringLiteral("Tessaro")), keychain);
        settings
            = std::make_unique<QSettings>(folder.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
        portal = std::make_unique<AppearancePortalClient>();
        theme = std::make_unique<ThemeManager>(*settings, *portal);
    }

    static Account makeAccount(
        const QString& name, bool proxyEnabled = false, const QString& proxyHost = {}, qint64 proxyPort = 0)
    {
        Account account;
        account.id = QUuid::createUuid();
        account.name = name;
        account.proxyEnabled = proxyEnabled;
        account.proxyHost = proxyHost;
        account.proxyPort = proxyPort;
        account.deviceId = QStringLiteral("11111111-2222-3333-4444-555555555555");
        account.deviceName = QStringLiteral("Máy quầy");
        account.createdAt = QDateTime::currentDateTimeUtc();
        return account;
    }

    static PageConfig makePage(const Account& account, const QString& pageId, const QString& name,
        bool connected = true, const QString& token = QStringLiteral("PAGE-TOKEN"))
    {
        PageConfig page;
        page.id = QUuid::createUuid();
        page.accountId = account.id;
        page.pageToken = token;
        page.pageId = pageId;
        page.pageName = name;
        page.isConnected = connected;
        page.createdAt = QDateTime::currentDateTimeUtc();
        return page;
    }
};

namespace AccountScreensTest {

// Shows `widget` and waits until it is on screen.
inline bool showAndWait(QWidget& widget)
{
    widget.show();
    return QTest::qWaitForWindowExposed(&widget);
}

// What `widget` draws over `background`, at one device pixel per point.
inline QImage render(QWidget& widget, QColor background = Qt::transparent)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

inline bool sameColour(QColor a, QColor b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// `colour` composed over `background` (the badge colours are partly transparent).
inline QColor over(QColor colour, QColor background)
{
    const qreal a = colour.alphaF();
    return QColor::fromRgbF(float(colour.redF() * a + background.redF() * (1 - a)),
        float(colour.greenF() * a + background.greenF() * (1 - a)),
        float(colour.blueF() * a + background.blueF() * (1 - a)));
}

// Types `text` into `widget` as key presses carrying the text, one character at a time (QTest's
// own keyClicks takes Latin-1 only; Vietnamese needs more).
inline void typeText(QWidget* widget, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// Opens the context menu of `widget` the way a secondary click does and returns it.
inline QMenu* openContextMenu(QWidget* widget)
{
    const QPoint centre = widget->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, centre, widget->mapToGlobal(centre));
    QApplication::sendEvent(widget, &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Gives `widget` the focus as Tab does, in its active window; false when the window is not active.
inline bool focusByKeyboard(QWidget* widget)
{
    widget->activateWindow();
    if (!QTest::qWaitForWindowActive(widget->window()))
        return false;
    widget->setFocus(Qt::TabFocusReason);
    return QApplication::focusWidget() == widget;
}

// The keys on a rail of three badges, the focus on badge `from` and the first one selected:
// where the focus goes (a badge's index, or addButtonFocus), whether the focused badge becomes
// the selected one, and whether its context menu opens.
constexpr int addButtonFocus = -1;

inline void railKeyRows()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("selects");
    QTest::addColumn<bool>("opensMenu");
    const int none = Qt::NoModifier;
    QTest::newRow("Down moves the focus") << 0 << int(Qt::Key_Down) << none << 1 << false << false;
    QTest::newRow("Right moves the focus") << 0 << int(Qt::Key_Right) << none << 1 << false << false;
    QTest::newRow("Up moves it back") << 2 << int(Qt::Key_Up) << none << 1 << false << false;
    QTest::newRow("Left moves it back") << 2 << int(Qt::Key_Left) << none << 1 << false << false;
    QTest::newRow("Up at the first stays") << 0 << int(Qt::Key_Up) << none << 0 << false << false;
    QTest::newRow("Down at the last stays") << 2 << int(Qt::Key_Down) << none << 2 << false << false;
    QTest::newRow("Home goes first") << 2 << int(Qt::Key_Home) << none << 0 << false << false;
    QTest::newRow("End goes last") << 0 << int(Qt::Key_End) << none << 2 << false << false;
    QTest::newRow("Space selects") << 2 << int(Qt::Key_Space) << none << 2 << true << false;
    QTest::newRow("Return selects") << 1 << int(Qt::Key_Return) << none << 1 << true << false;
    QTest::newRow("Enter selects") << 1 << int(Qt::Key_Enter) << none << 1 << true << false;
    QTest::newRow("Menu opens the context menu") << 1 << int(Qt::Key_Menu) << none << 1 << false << true;
    QTest::newRow("Shift+F10 opens the context menu")
        << 2 << int(Qt::Key_F10) << int(Qt::ShiftModifier) << 2 << false << true;
    QTest::newRow("Tab leaves for the add button")
        << 0 << int(Qt::Key_Tab) << none << addButtonFocus << false << false;
}

// Presses the row's key on badge `from` of `badges` and checks where the focus went and that a
// context menu opened, at the badge, exactly when the row says so; the caller checks the selection.
inline void pressRailKey(const QList<QWidget*>& badges, QWidget* addButton)
{
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, to);
    QFETCH(bool, opensMenu);
    QVERIFY(focusByKeyboard(badges.at(from)));
    QTest::keyClick(badges.at(from), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QCOMPARE(menu != nullptr, opensMenu);
    if (menu) {
        // At the badge, wherever the mouse is.
        const QWidget* badge = badges.at(to);
        const QRect badgeOnScreen(badge->mapToGlobal(QPoint()), badge->size());
        QVERIFY(badgeOnScreen.contains(menu->geometry().topLeft()));
        menu->close();
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }
    QCOMPARE(QApplication::focusWidget(), to == addButtonFocus ? addButton : badges.at(to));
}

// The contrast ratio of two opaque colours, as WCAG 2 defines it (1 to 21).
inline qreal contrastRatio(QColor a, QColor b)
{
    const auto luminance = [](QColor c) {
        const auto channel
            = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a badge paints in the middle of its unread bubble (`bubble` one of its children), over
// `background`: the commonest colour (the fill), the colour there farthest from it in contrast
// (the text's ink), and how many pixels have that ink.
struct BubbleInk
{
    QColor fill;
    QColor text;
    int textPixels = 0;
};

inline BubbleInk bubbleInk(QWidget& badge, const QWidget& bubble, QColor background)
{
    const QImage image = render(badge, background);
    // The bubble widget keeps 2 pixels around its pill; 3 more clear the halo.
    const QRect middle = bubble.geometry().adjusted(5, 5, -5, -5) & image.rect();
    QHash<QRgb, int> counts;
    for (int y = middle.top(); y <= middle.bottom(); ++y) {
        for (int x = middle.left(); x <= middle.right(); ++x)
            ++counts[image.pixel(x, y)];
    }
    BubbleInk ink;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            ink.fill = QColor::fromRgb(it.key());
        }
    }
    qreal best = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const qreal contrast = contrastRatio(QColor::fromRgb(it.key()), ink.fill);
        if (contrast > best) {
            best = contrast;
            ink.text = QColor::fromRgb(it.key());
        }
    }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (sameColour(QColor::fromRgb(it.key()), ink.text, 24))
            ink.textPixels += it.value();
    }
    return ink;
}

// The pixels of `after` that differ from `before` where `before` has `colour` (a ring, a dot).
inline int changedPixelsOf(const QImage& before, const QImage& after, QColor colour, int tolerance = 30)
{
    int changed = 0;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            if (sameColour(before.pixelColor(x, y), colour, tolerance)
                && before.pixel(x, y) != after.pixel(x, y))
                ++changed;
        }
    }
    return changed;
}

inline QAction* actionNamed(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

} // namespace AccountScreensTest
