#include "AccountScreensFixture.h"
#include "OutsideText.h"
#include "StorageTestKeyring.h"
#include "screens/AccountBadge.h"
#include "screens/AccountDetailDialog.h"
#include "screens/AccountRail.h"
#include "screens/DashedAddButton.h"
#include "screens/DestructiveMenu.h"
#include "screens/InboxActions.h"
#include "screens/PageBadge.h"
#include "screens/PageRail.h"
#include "screens/RailToolButton.h"
#include "screens/ScreenColors.h"
#include "screens/SymbolIcon.h"
#include "screens/ThemePanel.h"
#include "screens/ToggleSwitch.h"
#include "screens/UnreadBubble.h"
#include "support/StoredSecrets.h"
#include "support/TestEnvironment.h"
#include "viewmodels/AccountsViewModel.h"
#include "viewmodels/PagesViewModel.h"

#include <QAccessible>
#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace AccountScreensTest;

class TestAccountSidebar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TestEnvironment::setUpApplication(); }

    void addingThroughTheDialogSelectsTheNewAccount();
    void anEmptyNameBecomesNumberedAndSelected();
    void editingTheSelectedAccountKeepsThePageColumn();
    void editorFillsThePasswordLaterAndKeepsItUnlessChanged();
    void lockedKeyringLeavesTheRailsWorkingAndSaysSo();
    void deletingFromTheContextMenuNeedsNoConfirmation();
    void badgeLetter_data();
    void badgeLetter();
    void badgeToolTipShowsTheNameAsText_data() { OutsideText::hostileRows(); }
    void badgeToolTipShowsTheNameAsText();
    void badgesShowSelectionAndProxyDot();
    void toolButtonsTriggerTheInboxActions();
    void themeToggleShowsMoonOnlyInLightMode();
    void paletteOpensThemeSettingsBesideTheRail();
    void manyAccountsScrollWhileToolsStayAtTheBottom();
    void everyControlHasAnAccessibleName();
    void keysOnTheRail_data() { railKeyRows(); }
    void keysOnTheRail();
    void tabEntersTheRailAtTheSelectedBadge_data();
    void tabEntersTheRailAtTheSelectedBadge();
    void keyboardFocusIsNoSelectionMark();
    void screenReadersHearNameAndState();
    void unreadBubbleShowsTheCountAsGiven();
    void unreadBubbleIsReadableAndClearsTheProxyDot_data();
    void unreadBubbleIsReadableAndClearsTheProxyDot();
};

void TestAccountSidebar::addingThroughTheDialogSelectsTheNewAccount()
{
    AccountScreensFixture f;
    AccountsViewModel accounts(*f.store);
    InboxActions inboxActions;
    AccountRail sidebar(accounts, *f.theme, inboxActions);
    sidebar.resize(AccountRail::railWidth, 700);
    QVERIFY(showAndWait(sidebar));
    QCOMPARE(sidebar.badges().size(), 0);
    QVERIFY(sidebar.addButton()->isVisible());

    QTest::mouseClick(sidebar.addButton(), Qt::LeftButton);
    AccountDetailDialog* dialog = sidebar.addDialog();
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QVERIFY(!dialog->saveButton()->isEnabled());

    typeText(dialog->nameField(), u"  Shop Hoa Mai  "_s);
    QTest::mouseClick(dialog->proxySwitch(), Qt::LeftButton);
    typeText(dialog->hostField(), u"127.0.0.1"_s);
    typeText(dialog->portField(), u"3128"_s);
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);

    QTRY_VERIFY(!sidebar.addDialog());
    QCOMPARE(accounts.accounts().size(), 1);
    const Account added = accounts.accounts().first();
    QCOMPARE(added.name, u"  Shop Hoa Mai  "_s);
    QCOMPARE(added.proxyHost, u"127.0.0.1"_s);
    QCOMPARE(added.proxyPort, 3128);
    QVERIFY(added.proxyEnabled);
    QVERIFY(added.ownBrowserSession);
    QVERIFY(accounts.selectedAccount() && accounts.selectedAccount()->id == added.id);
    QCOMPARE(f.store->loadAccounts().size(), 1);

    QCOMPARE(sidebar.badges().size(), 1);
    AccountBadge* badge = sidebar.badges().first();
    QVERIFY(badge->isSelected());
    QVERIFY(badge->showsProxyDot());
    QCOMPARE(badge->letter(), u" "_s); // names are not trimmed here
    QCOMPARE(badge->toolTip(), added.name);
}

void TestAccountSidebar::anEmptyNameBecomesNumberedAndSelected()
{
    AccountScreensFixture f;
    AccountsViewModel accounts(*f.store);
    InboxActions inboxActions;
    AccountRail sidebar(accounts, *f.theme, inboxActions);
    QVERIFY(showAndWait(sidebar));

    // The dialog itself never saves a blank name...
    QTest::mouseClick(sidebar.addButton(), Qt::LeftButton);
    AccountDetailDialog* dialog = sidebar.addDialog();
    QVERIFY(dialog);
    typeText(dialog->nameField(), u"   "_s);
    QVERIFY(!dialog->saveButton()->isEnabled());
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    QVERIFY(dialog->isVisible());
    QCOMPARE(accounts.accounts().size(), 0);
    QTest::keyClick(dialog->nameField(), Qt::Key_Escape);
    QTRY_VERIFY(!sidebar.addDialog());
    QCOMPARE(accounts.accounts().size(), 0);

    // ...while an add with an empty name (from any caller) is numbered by the model and the
    // rail shows it selected.
    accounts.addAccount(QString(), QString(), 0, QString(), QString(), false);
    QCOMPARE(sidebar.badges().size(), 1);
    QCOMPARE(sidebar.badges().first()->toolTip(), u"Tài khoản 1"_s);
    QCOMPARE(sidebar.badges().first()->letter(), u"T"_s);
    QVERIFY(sidebar.badges().first()->isSelected());
}

void TestAccountSidebar::editingTheSelectedAccountKeepsThePageColumn()
{
    AccountScreensFixture f;
    const Account shop = AccountScreensFixture::makeAccount(u"Shop A"_s, false, u"localhost"_s, 8080);
    const Account other = AccountScreensFixture::makeAccount(u"Shop B"_s);
    StoredSecrets::saveAccounts(*f.store, { shop, other });
    const PageConfig first = AccountScreensFixture::makePage(shop, u"1001"_s, u"Hoa Mai"_s);
    const PageConfig second = AccountScreensFixture::makePage(shop, u"1002"_s, u"Cà phê"_s);
    StoredSecrets::savePages(*f.store, { first, second });

    AccountsViewModel accounts(*f.store);
    PagesViewModel pages(*f.store);
    InboxActions inboxActions;
    AccountRail sidebar(accounts, *f.theme, inboxActions);
    PageRail pageList(pages, *f.store, *f.theme);
    // The main window's rule: the Page column follows the selected account's id.
    std::optional<QUuid> shownId;
    connect(&accounts, &AccountsViewModel::selectedAccountChanged, &pageList, [&] {
        const auto selected = accounts.selectedAccount();
        pageList.setAccount(selected);
        const std::optional<QUuid> id = selected ? std::optional(selected->id) : std::nullopt;
        if (id == shownId)
            return;
        shownId = id;
        if (id)
            pages.loadPages(*id);
        else
            pages.clearPages();
    });
    QVERIFY(showAndWait(sidebar));
    QVERIFY(showAndWait(pageList));

    QTest::mouseClick(sidebar.badges().first(), Qt::LeftButton);
    QVERIFY(accounts.selectedAccount() && accounts.selectedAccount()->id == shop.id);
    QCOMPARE(pageList.badges().size(), 2);
    QTest::mouseClick(pageList.badges().at(1), Qt::LeftButton);
    QVERIFY(pages.selectedPage() && pages.selectedPage()->id == second.id);
    const QList<PageBadge*> badgesBefore = pageList.badges();
    QSignalSpy pagesReloaded(&pages, &PagesViewModel::pagesChanged);

    QMenu* menu = openContextMenu(sidebar.badges().first());
    QVERIFY(menu);
    QAction* edit = actionNamed(menu, u"Chỉnh sửa"_s);
    QVERIFY(edit);
    edit->trigger();
    menu->close();
    AccountDetailDialog* dialog = sidebar.editDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->titleLabel()->text(), u"Chỉnh sửa tài khoản"_s);
    QCOMPARE(dialog->saveButton()->text(), u"Lưu thay đổi"_s);
    QCOMPARE(dialog->nameField()->text(), u"Shop A"_s);
    QCOMPARE(dialog->portField()->text(), u"8080"_s);
    QVERIFY(!dialog->proxyBlock()->isVisible());

    dialog->nameField()->selectAll();
    typeText(dialog->nameField(), u"Shop Ánh Dương"_s);
    QCOMPARE(dialog->sessionSwitch()->isChecked(), shop.ownBrowserSession);
    QTest::mouseClick(dialog->sessionSwitch(), Qt::LeftButton);
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QTRY_VERIFY(!sidebar.editDialog());

    const Account edited = accounts.accounts().first();
    QCOMPARE(edited.id, shop.id);
    QCOMPARE(edited.name, u"Shop Ánh Dương"_s);
    QCOMPARE(edited.proxyHost, u"localhost"_s);
    QCOMPARE(edited.proxyPort, 8080);
    QCOMPARE(edited.proxyEnabled, false);
    QCOMPARE(edited.ownBrowserSession, !shop.ownBrowserSession);
    QCOMPARE(edited.deviceId, shop.deviceId);
    QCOMPARE(edited.deviceName, shop.deviceName);
    QCOMPARE(edited.createdAt, shop.createdAt);
    QCOMPARE(accounts.selectedAccount()->name, u"Shop Ánh Dương"_s);
    QCOMPARE(sidebar.badges().first()->letter(), u"S"_s);
    QCOMPARE(sidebar.badges().first()->toolTip(), u"Shop Ánh Dương"_s);

    // Same id: the Page column did not reload and the open Page stays open.
    QCOMPARE(pagesReloaded.size(), 0);
    QCOMPARE(pageList.badges(), badgesBefore);
    QVERIFY(pages.selectedPage() && pages.selectedPage()->id == second.id);
}

namespace {
AccountDetailDialog* openEditor(AccountRail& sidebar, int index)
{
    QMenu* menu = openContextMenu(sidebar.badges().at(index));
    if (!menu)
        return nullptr;
    actionNamed(menu, u"Chỉnh sửa"_s)->trigger();
    menu->close();
    return sidebar.editDialog();
}
} // namespace

void TestAccountSidebar::editorFillsThePasswordLaterAndKeepsItUnlessChanged()
{
    AccountScreensFixture f;
    Account shop = AccountScreensFixture::makeAccount(u"Shop"_s, true, u"proxy.local"_s, 3128);
    shop.proxyUsername = u"user"_s;
    shop.proxyPassword = u"stored-pw"_s;
    StoredSecrets::saveAccounts(*f.store, { shop });
    // A new start on the same files: the password is read when the editor opens.
    DataStore store(f.store->storageDirectory(), f.keychain);
    AccountsViewModel accounts(store);
    InboxActions inboxActions;
    AccountRail sidebar(accounts, *f.theme, inboxActions);
    QVERIFY(showAndWait(sidebar));

    AccountDetailDialog* dialog = openEditor(sidebar, 0);
    QVERIFY(dialog);
    QVERIFY(dialog->isLoadingPassword());
    QTRY_COMPARE(dialog->passwordField()->text(), u"stored-pw"_s);
    dialog->nameField()->selectAll();
    typeText(dialog->nameField(), u"Shop mới"_s);
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QTRY_VERIFY(!sidebar.editDialog());
    QCOMPARE(accounts.accounts().first().name, u"Shop mới"_s);
    QCOMPARE(StorageTestKeyring::storedValue(DataStore::proxyPasswordKey(shop.id)), u"stored-pw"_s);

    dialog = openEditor(sidebar, 0);
    QTRY_VERIFY(!dialog->isLoadingPassword());
    dialog->passwordField()->selectAll();
    typeText(dialog->passwordField(), u"mật khẩu mới"_s);
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QTRY_VERIFY(!sidebar.editDialog());
    QTRY_COMPARE(StorageTestKeyring::storedValue(DataStore::proxyPasswordKey(shop.id)), u"mật khẩu mới"_s);
}

// The keyring locked, with an unlock prompt nobody answers: the window goes on, what needs a
// secret says why it cannot have it, nothing stored is lost, and the same steps work once unlocked.
void TestAccountSidebar::lockedKeyringLeavesTheRailsWorkingAndSaysSo()
{
    AccountScreensFixture f;
    Account shop = AccountScreensFixture::makeAccount(u"Shop"_s, true, u"proxy.local"_s, 3128);
    shop.proxyUsername = u"user"_s;
    shop.proxyPassword = u"locked-pw"_s;
    const Account other = AccountScreensFixture::makeAccount(u"Other"_s);
    StoredSecrets::saveAccounts(*f.store, { shop, other });
    QVERIFY(StorageTestKeyring::lockDefaultCollection());
    auto unlock = qScopeGuard([] { StorageTestKeyring::unlockDefaultCollection(); });

    // A new start on the same files: nothing of the keyring is known yet.
    DataStore store(f.store->storageDirectory(), f.keychain);
    AccountsViewModel accounts(store);
    InboxActions inboxActions;
    AccountRail sidebar(accounts, *f.theme, inboxActions);
    QVERIFY(showAndWait(sidebar));
    QCOMPARE(sidebar.badges().size(), 2);
    QTest::mouseClick(sidebar.badges().at(1), Qt::LeftButton);
    QCOMPARE(accounts.selectedAccount()->id, other.id);

    AccountDetailDialog* dialog = openEditor(sidebar, 0);
    QVERIFY(dialog);
    QTRY_VERIFY(!dialog->isLoadingPassword());
    QVERIFY(dialog->passwordNote()->isVisible());
    QVERIFY(dialog->passwordNote()->text().contains(KeychainService::lockedMessage()));
    QCOMPARE(dialog->passwordField()->text(), QString());
    // A save that leaves the password alone keeps the stored one.
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QTRY_VERIFY(!sidebar.editDialog());

    // A changed password the keyring cannot take is reported, not lost silently.
    dialog = openEditor(sidebar, 0);
    QTRY_VERIFY(!dialog->isLoadingPassword());
    typeText(dialog->passwordField(), u"new-pw"_s);
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QTRY_VERIFY(sidebar.window()->findChild<QMessageBox*>(u"unsavedPasswordBox"_s));
    auto* box = sidebar.window()->findChild<QMessageBox*>(u"unsavedPasswordBox"_s);
    QCOMPARE(box->informativeText(), KeychainService::lockedMessage());
    box->close();

    QVERIFY(StorageTestKeyring::unlockDefaultCollection());
    QCOMPARE(StorageTestKeyring::storedValue(DataStore::proxyPasswordKey(shop.id)), u"locked-pw"_s);
    dialog = openEditor(sidebar, 0);
    QTRY_COMPARE(dialog->passwordField()->text(), u"locked-pw"_s);
    QVERIFY(!dialog->passwordNote()->isVisible());
    dialog->reject();
}

void TestAccountSidebar::deletingFromTheContextMenuNeedsNoConfirmation()
{
    AccountScreensFixture f;
    const Account a = AccountScreensFixture::makeAccount(u"An"_s);
    const Account b = AccountScreensFixture::makeAccount(u"Bình"_s);
    const Account c = AccountScreensFixture::makeAccount(u"Chi"_s);
    StoredSecrets::saveAccounts(*f.store, { a, b, c });
    StoredSecrets::savePages(*f.store, { AccountScreensFixture::makePage(b, u"2001"_s, u"Page B"_s) });
    AccountsViewModel accounts(*f.store);
    InboxActions inboxActions;
    AccountRail sidebar(accounts, *f.theme, inboxActions);
    QVERIFY(showAndWait(sidebar));
    QTest::mouseClick(sidebar.badges().at(1), Qt::LeftButton);
    QVERIFY(accounts.selectedAccount()->id == b.id);

    QMenu* menu = openContextMenu(sidebar.badges().at(1));
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 3);
    QCOMPARE(menu->actions().at(0)->text(), u"Chỉnh sửa"_s);
    QVERIFY(menu->actions().at(1)->isSeparator());
    QAction* remove = menu->actions().at(2);
    QCOMPARE(remove->text(), u"Xóa tài khoản"_s);
    QVERIFY(DestructiveMenu::isDestructive(remove));
    QVERIFY(!DestructiveMenu::isDestructive(menu->actions().at(0)));
    remove->trigger();
    menu->close();

    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(accounts.accounts().size(), 2);
    QCOMPARE(sidebar.badges().size(), 2);
    QCOMPARE(sidebar.badges().at(0)->account().id, a.id);
    QCOMPARE(sidebar.badges().at(1)->account().id, c.id);
    // The selection moves to the first account, and the store lost the account and its Pages.
    QVERIFY(accounts.selectedAccount()->id == a.id);
    QVERIFY(sidebar.badges().at(0)->isSelected());
    QCOMPARE(f.store->loadAccounts().size(), 2);
    QVERIFY(f.store->pages(b.id).isEmpty());
    // The removed badge goes once the menu's event is over.
    QTRY_COMPARE(sidebar.findChildren<AccountBadge*>().size(), 2);
}

void TestAccountSidebar::badgeLetter_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("letter");
    QTest::newRow("plain") << u"shop"_s << u"S"_s;
    QTest::newRow("precomposed Vietnamese") << u"ánh dương"_s << u"Á"_s;
    QTest::newRow("two marks precomposed") << u"ệ"_s << u"Ệ"_s;
    // e + circumflex + dot below, written as combining marks: still one character.
    QTest::newRow("combining marks") << u"e\u0302\u0323m"_s << u"E\u0302\u0323"_s;
    QTest::newRow("d with stroke") << u"đức"_s << u"Đ"_s;
    QTest::newRow("upper-casing to two letters") << u"ßeta"_s << u"SS"_s;
    QTest::newRow("leading space") << u" An"_s << u" "_s;
    QTest::newRow("empty") << QString() << u"?"_s;
    QTest::newRow("emoji") << u"👩‍💻 team"_s << u"👩‍💻"_s;
}

void TestAccountSidebar::badgeLetter()
{
    QFETCH(QString, name);
    QFETCH(QString, letter);
    AccountScreensFixture f;
    StoredSecrets::saveAccounts(*f.store, { AccountScreensFixture::makeAccount(name) });
    AccountsViewModel accounts(*f.store);
    InboxActions inboxActions;
    AccountRail sidebar(accounts, *f.theme, inboxActions);
    QCOMPARE(sidebar.badges().size(), 1);
    QCOMPARE(sidebar.badges().first()->letter(), letter);
    QCOMPARE(sidebar.badges().first()->toolTip(), name);
}

void TestAccountSidebar::badgeToolTipShowsTheNameAsText()
{
    QFETCH(QString, text);
    AccountScreensFixture f;
    StoredSecrets::saveAccounts(*f.store, { AccountScreensFixture::makeAccount(text) });
    AccountsViewModel accounts(*f.store);
    InboxActions inboxActions;
    AccountRail sidebar(accounts, *f.theme, inboxActions);
    QCOMPARE(sidebar.badges().size(), 1);
    QCOMPARE(OutsideText::shownAsAutoText(sidebar.badges().first()->toolTip()), text);
    QCOMPARE(sidebar.badges().first()->accessibleName(), text);
}

void TestAccountSidebar::badgesShowSelectionAndProxyDot()
{
    AccountScreensFixture f;
    f.theme->setAppearanceMode(u"light"_s);
    const Account plain = AccountScreensFixture::makeAccount(u"An"_s, false, u"127.0.0.2"_s, 80);
    const Account proxied = AccountScreensFixture::makeAccount(u"Bảo"_s, true, u"127.0.0.3"_s, 81);
    StoredSecrets::saveAccounts(*f.store, { plain, proxied });
    AccountsViewModel accounts(*f.store);
    InboxActions inboxActions;
    AccountRail sidebar(accounts, *f.theme, inboxActions);
    QVERIFY(showAndWait(sidebar));
    AccountBadge* plainBadge = sidebar.badges().at(0);
    AccountBadge* proxiedBadge = sidebar.badges().at(1);
    QVERIFY(!plainBadge->isSelected() && !proxiedBadge->isSelected());
    QVERIFY(!plainBadge->showsProxyDot());
    QVERIFY(proxiedBadge->showsProxyDot());
    // The circles are 6 apart, the first 8 from the top; the add circle follows 6 below.
    const auto circleTop
        = [&](QWidget* w) { return w->mapTo(&sidebar, QPoint()).y() + (w->height() - 38) / 2; };
    QCOMPARE(circleTop(plainBadge), 8);
    QCOMPARE(circleTop(proxiedBadge) - (circleTop(plainBadge) + 38), 6);
    QCOMPARE(sidebar.addButton()->mapTo(&sidebar, QPoint()).y() - (circleTop(proxiedBadge) + 38), 6);

    const QColor window = sidebar.palette().color(QPalette::Window);
    const QPoint fillPoint(9, 22); // inside the circle, clear of the letter
    const QPoint dotPoint(22 + 14, 22 + 14);
    QImage image = render(*plainBadge, window);
    QVERIFY(sameColour(image.pixelColor(fillPoint), over(f.theme->accentWashColor(), window), 10));
    const QColor dot = ScreenColors::statusDot(ScreenColors::warning(sidebar.palette()), sidebar.palette());
    QVERIFY(!sameColour(image.pixelColor(dotPoint), dot, 40));
    image = render(*proxiedBadge, window);
    QVERIFY(sameColour(image.pixelColor(dotPoint), dot, 12));

    QTest::mouseClick(proxiedBadge, Qt::LeftButton);
    QVERIFY(proxiedBadge->isSelected());
    QVERIFY(!plainBadge->isSelected());
    image = render(*proxiedBadge, window);
    QVERIFY(sameColour(image.pixelColor(fillPoint), f.theme->accentColor(), 10));

    // A selection made elsewhere shows at once.
    accounts.selectAccount(plain);
    QVERIFY(plainBadge->isSelected());
    QVERIFY(!proxiedBadge->isSelected());
}

void TestAccountSidebar::toolButtonsTriggerTheInboxActions()
{
    AccountScreensFixture f;
    AccountsViewModel accounts(*f.store);
    InboxActions inboxActions;
    AccountRail sidebar(accounts, *f.theme, inboxActions);
    QVERIFY(showAndWait(sidebar));

    const QList<std::tuple<RailToolButton*, QAction*, QString>> expected = {
        { sidebar.homeButton(), &inboxActions.goHome(), u"Quay về Hộp thư"_s },
        { sidebar.reloadButton(), &inboxActions.reload(), u"Tải lại trang"_s },
        { sidebar.zoomInButton(), &inboxActions.zoomIn(), u"Phóng to"_s },
        { sidebar.zoomOutButton(), &inboxActions.zoomOut(), u"Thu nhỏ"_s },
    };
    for (const auto& [button, action, toolTip] : expected) {
        QSignalSpy triggered(action, &QAction::triggered);
        // The whole 32 × 32 box reacts, not only the glyph.
        QCOMPARE(button->size(), QSize(32, 32));
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(triggered.size(), 1);
        // The button keeps its own wording; the menu words the same action its way.
        QCOMPARE(button->toolTip(), toolTip);
        QVERIFY(button->isEnabled());
    }
}

void TestAccountSidebar::themeToggleShowsMoonOnlyInLightMode()
{
    AccountScreensFixture f;
    f.theme->setAppearanceMode(u"light"_s);
    AccountsViewModel accounts(*f.store);
    InboxActions inboxActions;
    AccountRail sidebar(accounts, *f.theme, inboxActions);
    QVERIFY(showAndWait(sidebar));
    RailToolButton* toggle = sidebar.themeToggleButton();
    QCOMPARE(toggle->toolTip(), u"Chuyển chế độ Sáng/Tối"_s);
    QCOMPARE(toggle->iconName(), Symbol::moon);

    QSignalSpy themeChanged(f.theme.get(), &ThemeManager::themeChanged);
    QTest::mouseClick(toggle, Qt::LeftButton);
    QCOMPARE(f.theme->appearanceMode(), u"dark"_s);
    QCOMPARE(toggle->iconName(), Symbol::sun);
    QVERIFY(themeChanged.wait(1000));

    QTest::mouseClick(toggle, Qt::LeftButton);
    QCOMPARE(f.theme->appearanceMode(), u"light"_s);
    QCOMPARE(toggle->iconName(), Symbol::moon);

    f.theme->setAppearanceMode(u"system"_s);
    QCOMPARE(toggle->iconName(), Symbol::sun);
}

void TestAccountSidebar::paletteOpensThemeSettingsBesideTheRail()
{
    AccountScreensFixture f;
    AccountsViewModel accounts(*f.store);
    InboxActions inboxActions;
    AccountRail sidebar(accounts, *f.theme, inboxActions);
    sidebar.resize(AccountRail::railWidth, 700);
    QVERIFY(showAndWait(sidebar));
    RailToolButton* palette = sidebar.paletteButton();
    QCOMPARE(palette->toolTip(), u"Cấu hình Giao diện màu sắc"_s);
    QVERIFY(!sidebar.themePopup());

    QTest::mouseClick(palette, Qt::LeftButton);
    QVERIFY(sidebar.themePopup());
    QFrame* popup = sidebar.themePopup();
    QVERIFY(popup);
    QTRY_VERIFY(popup->isVisible());
    QVERIFY(popup->windowFlags().testFlag(Qt::Popup));
    auto* settings = popup->findChild<ThemePanel*>();
    QVERIFY(settings);
    QCOMPARE(&settings->themeManager(), f.theme.get());
    // To the right of the rail, level with the palette button.
    QVERIFY(popup->geometry().left() >= sidebar.mapToGlobal(QPoint(sidebar.width(), 0)).x());
    const int buttonMiddle = palette->mapToGlobal(QPoint(0, palette->height() / 2)).y();
    QVERIFY(popup->geometry().top() <= buttonMiddle && popup->geometry().bottom() >= buttonMiddle);

    // A choice in the panel reaches the theme manager at once.
    QTest::mouseClick(settings->modeButton(u"dark"_s), Qt::LeftButton);
    QCOMPARE(f.theme->appearanceMode(), u"dark"_s);

    // A second press does not toggle it shut.
    palette->click();
    QVERIFY(sidebar.themePopup());

    popup->close(); // what a click outside a popup does
    QTRY_VERIFY(!sidebar.themePopup());
    QTRY_VERIFY(!sidebar.themePopup());
}

void TestAccountSidebar::manyAccountsScrollWhileToolsStayAtTheBottom()
{
    AccountScreensFixture f;
    QList<Account> many;
    for (int i = 0; i < 40; ++i)
        many.append(AccountScreensFixture::makeAccount(u"Tài khoản %1"_s.arg(i + 1)));
    StoredSecrets::saveAccounts(*f.store, many);
    AccountsViewModel accounts(*f.store);
    InboxActions inboxActions;
    AccountRail sidebar(accounts, *f.theme, inboxActions);
    sidebar.resize(AccountRail::railWidth, 600);
    QVERIFY(showAndWait(sidebar));
    QCOMPARE(sidebar.width(), 56);
    QCOMPARE(sidebar.badges().size(), 40);

    QScrollArea* scroll = sidebar.badgeScrollArea();
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    // The palette button keeps its 8 below it at the window's bottom edge.
    const QRect paletteBox(
        sidebar.paletteButton()->mapTo(&sidebar, QPoint()), sidebar.paletteButton()->size());
    QCOMPARE(paletteBox.bottom() + 1 + 8, sidebar.height());
    QVERIFY(scroll->geometry().bottom() < sidebar.homeButton()->mapTo(&sidebar, QPoint()).y());

    // A badge out of view scrolls in when the keyboard reaches it.
    AccountBadge* last = sidebar.badges().last();
    sidebar.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&sidebar));
    QCOMPARE(scroll->verticalScrollBar()->value(), 0);
    last->setFocus(Qt::TabFocusReason);
    QVERIFY(scroll->verticalScrollBar()->value() > 0);
    const QPoint lastInViewport = last->mapTo(scroll->viewport(), QPoint());
    QVERIFY(lastInViewport.y() >= 0 && lastInViewport.y() + 38 <= scroll->viewport()->height());

    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QCOMPARE(paletteBox,
        QRect(sidebar.paletteButton()->mapTo(&sidebar, QPoint()), sidebar.paletteButton()->size()));
    // The add circle is reachable at the end of the column.
    const QPoint addInViewport = sidebar.addButton()->mapTo(scroll->viewport(), QPoint());
    QVERIFY(addInViewport.y() >= 0 && addInViewport.y() + 38 <= scroll->viewport()->height());
}

void TestAccountSidebar::everyControlHasAnAccessibleName()
{
    AccountScreensFixture f;
    StoredSecrets::saveAccounts(*f.store,
        { AccountScreensFixture::makeAccount(u"Shop"_s), AccountScreensFixture::makeAccount(QString()) });
    AccountsViewModel accounts(*f.store);
    InboxActions inboxActions;
    AccountRail sidebar(accounts, *f.theme, inboxActions);
    for (QAbstractButton* button : sidebar.findChildren<QAbstractButton*>()) {
        QVERIFY2(!button->accessibleName().isEmpty(), qPrintable(button->toolTip()));
        if (!button->toolTip().isEmpty())
            QCOMPARE(button->accessibleName(), button->toolTip());
    }
    QCOMPARE(sidebar.addButton()->accessibleName(), u"Thêm tài khoản"_s);
}

void TestAccountSidebar::keysOnTheRail()
{
    QFETCH(int, to);
    QFETCH(bool, selects);
    AccountScreensFixture f;
    const QList<Account> three = { AccountScreensFixture::makeAccount(u"An"_s),
        AccountScreensFixture::makeAccount(u"Bình"_s), AccountScreensFixture::makeAccount(u"Chi"_s) };
    StoredSecrets::saveAccounts(*f.store, three);
    AccountsViewModel accounts(*f.store);
    InboxActions inboxActions;
    AccountRail sidebar(accounts, *f.theme, inboxActions);
    QVERIFY(showAndWait(sidebar));
    accounts.selectAccount(three.first());
    QSignalSpy editRequests(sidebar.badges().first(), &AccountBadge::editRequested);

    const QList<AccountBadge*> badges = sidebar.badges();
    pressRailKey(QList<QWidget*>(badges.cbegin(), badges.cend()), sidebar.addButton());
    if (QTest::currentTestFailed())
        return;
    const int selected = selects ? to : 0;
    QVERIFY(accounts.selectedAccount() && accounts.selectedAccount()->id == three.at(selected).id);
    for (int i = 0; i < badges.size(); ++i)
        QCOMPARE(badges.at(i)->isSelected(), i == selected);
    QCOMPARE(editRequests.size(), 0);
}

void TestAccountSidebar::tabEntersTheRailAtTheSelectedBadge_data()
{
    QTest::addColumn<int>("selected");
    QTest::newRow("none selected: the first") << -1;
    QTest::newRow("the selected one") << 2;
}

void TestAccountSidebar::tabEntersTheRailAtTheSelectedBadge()
{
    QFETCH(int, selected);
    AccountScreensFixture f;
    const QList<Account> three = { AccountScreensFixture::makeAccount(u"An"_s),
        AccountScreensFixture::makeAccount(u"Bình"_s), AccountScreensFixture::makeAccount(u"Chi"_s) };
    StoredSecrets::saveAccounts(*f.store, three);
    AccountsViewModel accounts(*f.store);
    if (selected >= 0)
        accounts.selectAccount(three.at(selected));
    QCOMPARE(accounts.selectedAccount().has_value(), selected >= 0);
    // In a window, after a field, as in the main window.
    InboxActions inboxActions;
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* before = new QLineEdit;
    layout->addWidget(before);
    auto* sidebar = new AccountRail(accounts, *f.theme, inboxActions);
    layout->addWidget(sidebar);
    QVERIFY(showAndWait(window));
    if (selected >= 0) {
        // A badge made once the rail is in the window still comes before the add button.
        accounts.addAccount(u"Dũng"_s, QString(), 0, QString(), QString(), false);
        accounts.selectAccount(three.at(selected));
        QCOMPARE(sidebar->badges().size(), 4);
    }
    AccountBadge* entry = sidebar->badges().at(std::max(selected, 0));

    // One badge is the rail's Tab stop; Tab from the field lands on it, the next on the add button.
    int stops = 0;
    for (AccountBadge* badge : sidebar->badges())
        stops += (badge->focusPolicy() & Qt::TabFocus) ? 1 : 0;
    QCOMPARE(stops, 1);
    QVERIFY(focusByKeyboard(before));
    QTest::keyClick(before, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), entry);
    QTest::keyClick(entry, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), sidebar->addButton());
    QTest::keyClick(sidebar->addButton(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), entry);
    QTest::keyClick(entry, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), before);

    // Walked away from, the rail takes the next Tab at the selected badge again.
    QTest::keyClick(before, Qt::Key_Tab);
    QTest::keyClick(entry, Qt::Key_End);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QCOMPARE(QApplication::focusWidget(), sidebar->badges().at(sidebar->badges().size() - 2));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), sidebar->addButton());
    QTest::keyClick(sidebar->addButton(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), entry);
}

void TestAccountSidebar::keyboardFocusIsNoSelectionMark()
{
    AccountScreensFixture f;
    f.theme->setAppearanceMode(u"light"_s);
    const Account first = AccountScreensFixture::makeAccount(u"An"_s);
    const Account second = AccountScreensFixture::makeAccount(u"Bảo"_s);
    StoredSecrets::saveAccounts(*f.store, { first, second });
    AccountsViewModel accounts(*f.store);
    accounts.selectAccount(first);
    InboxActions inboxActions;
    AccountRail sidebar(accounts, *f.theme, inboxActions);
    QVERIFY(showAndWait(sidebar));
    AccountBadge* selected = sidebar.badges().at(0);
    AccountBadge* focused = sidebar.badges().at(1);
    const QColor window = sidebar.palette().color(QPalette::Window);
    const QImage plain = render(*focused, window);

    QVERIFY(focusByKeyboard(selected));
    QTest::keyClick(selected, Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), focused);
    QVERIFY(selected->isSelected() && !focused->isSelected());

    // The selection mark is the accent fill; the focused badge keeps its wash there.
    const QPoint fillPoint(9, 22);
    const QColor accent = f.theme->accentColor();
    QVERIFY(sameColour(render(*selected, window).pixelColor(fillPoint), accent, 10));
    const QImage withFocus = render(*focused, window);
    QVERIFY(sameColour(withFocus.pixelColor(fillPoint), over(f.theme->accentWashColor(), window), 10));
    // The focus shows as a dashed outline on the circle's edge, in the text colour.
    const QColor text = sidebar.palette().color(QPalette::WindowText);
    int outlined = 0;
    for (int x = 12; x < 26; ++x) {
        if (sameColour(withFocus.pixelColor(x + 3, 3), text, 60)
            && !sameColour(plain.pixelColor(x + 3, 3), text, 60))
            ++outlined;
    }
    QVERIFY(outlined >= 3);
    QVERIFY(withFocus != plain);

    // Focus that a click gave shows nothing.
    focused->clearFocus();
    focused->setFocus(Qt::MouseFocusReason);
    QVERIFY(focused->hasFocus());
    QCOMPARE(render(*focused, window), plain);
}

void TestAccountSidebar::screenReadersHearNameAndState()
{
    AccountScreensFixture f;
    const Account plain = AccountScreensFixture::makeAccount(u"An"_s);
    const Account proxied = AccountScreensFixture::makeAccount(u"Bảo"_s, true, u"127.0.0.3"_s, 81);
    StoredSecrets::saveAccounts(*f.store, { plain, proxied });
    AccountsViewModel accounts(*f.store);
    accounts.selectAccount(plain);
    InboxActions inboxActions;
    AccountRail sidebar(accounts, *f.theme, inboxActions);
    QVERIFY(showAndWait(sidebar));

    QAccessibleInterface* first = QAccessible::queryAccessibleInterface(sidebar.badges().at(0));
    QAccessibleInterface* second = QAccessible::queryAccessibleInterface(sidebar.badges().at(1));
    QVERIFY(first && second);
    QCOMPARE(first->text(QAccessible::Name), u"An"_s);
    QCOMPARE(second->text(QAccessible::Name), u"Bảo"_s);
    QVERIFY(first->state().checkable && first->state().checked);
    QVERIFY(second->state().checkable && !second->state().checked);
    QVERIFY(first->state().focusable);
    QCOMPARE(first->text(QAccessible::Description), u"Đang chọn"_s);
    QCOMPARE(second->text(QAccessible::Description), u"Proxy đang bật"_s);

    // The state follows the selection, wherever it was made.
    accounts.selectAccount(proxied);
    QVERIFY(!first->state().checked);
    QVERIFY(second->state().checked);
    // With no state to tell, Qt falls back to the tooltip.
    QCOMPARE(sidebar.badges().at(0)->accessibleDescription(), QString());
    QCOMPARE(second->text(QAccessible::Description), u"Đang chọn, proxy đang bật"_s);
}

void TestAccountSidebar::unreadBubbleShowsTheCountAsGiven()
{
    AccountScreensFixture f;
    const Account an = AccountScreensFixture::makeAccount(u"An"_s);
    const Account bao = AccountScreensFixture::makeAccount(u"Bảo"_s, true, u"127.0.0.3"_s, 81);
    const Account chi = AccountScreensFixture::makeAccount(u"Chi"_s);
    StoredSecrets::saveAccounts(*f.store, { an, bao });
    AccountsViewModel accounts(*f.store);
    accounts.selectAccount(an);
    InboxActions inboxActions;
    AccountRail sidebar(accounts, *f.theme, inboxActions);
    QVERIFY(showAndWait(sidebar));
    // The sums as the caller made them, also for an account the rail does not show yet.
    sidebar.setUnreadCounts({ { an.id, 7 }, { bao.id, 250 }, { chi.id, 1 } });
    const auto texts = [&] {
        QStringList list;
        for (AccountBadge* badge : sidebar.badges())
            list << (badge->unreadBubble()->isVisible() ? badge->unreadBubble()->text() : QString());
        return list;
    };
    QCOMPARE(texts(), QStringList({ u"7"_s, u"99+"_s }));
    QCOMPARE(sidebar.badges().at(0)->accessibleDescription(), u"Đang chọn, 7 cuộc trò chuyện chưa đọc"_s);
    QCOMPARE(
        sidebar.badges().at(1)->accessibleDescription(), u"Proxy đang bật, 250 cuộc trò chuyện chưa đọc"_s);

    // An account added and one renamed: the counts stay, the new badge gets its own.
    Account renamed = an;
    renamed.name = u"An mới"_s;
    StoredSecrets::saveAccounts(*f.store, { renamed, bao, chi });
    accounts.loadAccounts();
    QCOMPARE(sidebar.badges().size(), 3);
    QCOMPARE(texts(), QStringList({ u"7"_s, u"99+"_s, u"1"_s }));

    sidebar.setUnreadCounts({ { bao.id, 0 }, { chi.id, 2 } });
    QCOMPARE(texts(), QStringList({ QString(), QString(), u"2"_s }));
    QCOMPARE(sidebar.badges().at(1)->accessibleDescription(), u"Proxy đang bật"_s);
}

void TestAccountSidebar::unreadBubbleIsReadableAndClearsTheProxyDot_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("selected");
    QTest::newRow("light") << u"light"_s << false;
    QTest::newRow("light, selected") << u"light"_s << true;
    QTest::newRow("dark") << u"dark"_s << false;
    QTest::newRow("dark, selected") << u"dark"_s << true;
}

void TestAccountSidebar::unreadBubbleIsReadableAndClearsTheProxyDot()
{
    QFETCH(QString, mode);
    QFETCH(bool, selected);
    AccountScreensFixture f;
    const auto lightAgain = qScopeGuard([&] { f.theme->setAppearanceMode(u"light"_s); });
    f.theme->setAppearanceMode(mode);
    const Account proxied = AccountScreensFixture::makeAccount(u"Bảo"_s, true, u"127.0.0.3"_s, 81);
    StoredSecrets::saveAccounts(*f.store, { proxied });
    AccountsViewModel accounts(*f.store);
    if (selected)
        accounts.selectAccount(proxied);
    InboxActions inboxActions;
    AccountRail sidebar(accounts, *f.theme, inboxActions);
    QVERIFY(showAndWait(sidebar));
    AccountBadge* badge = sidebar.badges().first();
    QTRY_COMPARE(ScreenColors::isDark(badge->palette()), mode == u"dark"_s);
    const QColor window = badge->palette().color(QPalette::Window);
    const QImage without = render(*badge, window);
    const QColor dot = ScreenColors::statusDot(ScreenColors::warning(badge->palette()), badge->palette());
    QVERIFY(sameColour(without.pixelColor(22 + 14, 22 + 14), dot, 12));

    for (int count : { 3, 100 }) {
        sidebar.setUnreadCounts({ { proxied.id, count } });
        const BubbleInk ink = bubbleInk(*badge, *badge->unreadBubble(), window);
        QVERIFY2(ink.fill.red() > 180 && ink.fill.green() < 80 && ink.fill.blue() < 80,
            qPrintable(ink.fill.name()));
        QVERIFY2(contrastRatio(ink.text, ink.fill) >= 4.5,
            qPrintable(ink.text.name() + u" on "_s + ink.fill.name()));
        QVERIFY(sameColour(ink.text, Qt::white, 24));
        QVERIFY(ink.textPixels >= 4);
        const QImage with = render(*badge, window);
        QCOMPARE(changedPixelsOf(without, with, dot), 0);
        // The letter stays whole: the bubble reaches past the circle, not down to the letter.
        const QColor letter = selected ? f.theme->onAccentColor() : f.theme->accentColor(badge->palette());
        QCOMPARE(changedPixelsOf(without, with, letter, 8), 0);
    }
}

QTEST_MAIN(TestAccountSidebar)
#include "tst_accountrail.moc"
