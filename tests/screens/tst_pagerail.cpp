#include "AccountScreensFixture.h"
#include "OutsideText.h"
#include "screens/AddPageDialog.h"
#include "screens/CachedAvatar.h"
#include "screens/DashedAddButton.h"
#include "screens/DestructiveMenu.h"
#include "screens/PageBadge.h"
#include "screens/PageRail.h"
#include "screens/ScreenColors.h"
#include "screens/UnreadBubble.h"
#include "support/FakeGraphServer.h"
#include "support/RecordingProxy.h"
#include "support/StoredSecrets.h"
#include "support/TestEnvironment.h"
#include "viewmodels/PagesViewModel.h"

#include <QAccessible>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace AccountScreensTest;

namespace {
QByteArray pictureBytes(QColor colour, const char* format = "PNG")
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

void writeCacheFile(DataStore& store, const QString& id, const QByteArray& bytes)
{
    const QString path = store.localAvatarPath(id);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QColor centreColour(CachedAvatar& avatar)
{
    return render(avatar).pixelColor(avatar.width() / 2, avatar.height() / 2);
}

std::unique_ptr<CachedAvatar> makeAvatar(AccountScreensFixture& f, const QString& id, const QString& name)
{
    return std::make_unique<CachedAvatar>(id, name, 38, AvatarShape::roundedRectangle(8), *f.store, *f.theme);
}

constexpr QRgb red = 0xFFE02020;
constexpr QRgb blue = 0xFF2050E0;
} // namespace

class TestPageListView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TestEnvironment::setUpApplication(); }

    void noAccountShowsOnlyTheFaintArrow();
    void anAccountWithoutPagesShowsOnlyTheAddSquare();
    void badgesShowNameDotAndSelectionRing();
    void badgeToolTipShowsTheNameAsText_data() { OutsideText::hostileRows(); }
    void badgeToolTipShowsTheNameAsText();
    void deletingFromTheContextMenuNeedsNoConfirmation();
    void badgeShowsTheCacheOrTheLetterAndNeverLoads();
    void avatarKeepsItsPictureAtTheSizeItIsDrawn_data();
    void avatarKeepsItsPictureAtTheSizeItIsDrawn();
    void avatarReloadsOnlyForANoticeWithItsOwnId();
    void downloadedPicturesReachTheRail();
    void keysOnTheRail_data() { railKeyRows(); }
    void keysOnTheRail();
    void keyboardFocusIsNoSelectionRing();
    void screenReadersHearNameAndState();
    void unreadBubbleShowsTheCount_data();
    void unreadBubbleShowsTheCount();
    void unreadCountsSurviveARebuild();
    void unreadBubbleIsReadableAndClearsRingAndDot_data();
    void unreadBubbleIsReadableAndClearsRingAndDot();
    void rejectedTokenShowsAWarningAndWhatToDo();
    void muteItemFollowsTheMutedPagesAndOnlyAsks();
};

void TestPageListView::noAccountShowsOnlyTheFaintArrow()
{
    AccountScreensFixture f;
    PagesViewModel pages(*f.store);
    PageRail list(pages, *f.store, *f.theme);
    list.resize(PageRail::railWidth, 600);
    QVERIFY(showAndWait(list));
    QCOMPARE(list.width(), 56);
    QVERIFY(list.noAccountArrow()->isVisible());
    QVERIFY(!list.addButton()->isVisible());
    QVERIFY(list.badges().isEmpty());
    // In the middle of the rail's height.
    const QRect arrow = list.noAccountArrow()->geometry();
    QVERIFY(qAbs(arrow.center().y() - list.height() / 2) <= 2);

    // Even opened with no account, the dialog has nothing to add to.
    list.openAddDialog();
    QVERIFY(list.addPageDialog());
    QVERIFY(!qobject_cast<AddPageDialog*>(list.addPageDialog()));
    QTest::keyClick(list.addPageDialog(), Qt::Key_Escape);
    QTRY_VERIFY(!list.addPageDialog());
}

void TestPageListView::anAccountWithoutPagesShowsOnlyTheAddSquare()
{
    AccountScreensFixture f;
    const Account account = AccountScreensFixture::makeAccount(u"Shop"_s);
    StoredSecrets::saveAccounts(*f.store, { account });
    PagesViewModel pages(*f.store);
    PageRail list(pages, *f.store, *f.theme);
    list.resize(PageRail::railWidth, 600);
    QVERIFY(showAndWait(list));
    list.setAccount(account);
    pages.loadPages(account.id);
    QVERIFY(list.badges().isEmpty());
    QVERIFY(list.addButton()->isVisible());
    QVERIFY(!list.noAccountArrow()->isVisible());
    QCOMPARE(list.addButton()->size(), QSize(38, 38));
    QCOMPARE(list.addButton()->outline(), DashedAddButton::Outline::roundedSquare);
    QCOMPARE(list.addButton()->toolTip(), u"Thêm Page"_s);
    QCOMPARE(list.addButton()->accessibleName(), u"Thêm Page"_s);
    // 8 above the first item of the column.
    QCOMPARE(list.addButton()->mapTo(&list, QPoint()).y(), 8);

    QTest::mouseClick(list.addButton(), Qt::LeftButton);
    auto* dialog = qobject_cast<AddPageDialog*>(list.addPageDialog());
    QVERIFY(dialog);
    QCOMPARE(dialog->account().id, account.id);
    QCOMPARE(dialog->size(), QSize(460, 540));
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    QTRY_VERIFY(!list.addPageDialog());

    // Deselecting the account empties the rail again.
    list.setAccount(std::nullopt);
    QVERIFY(!list.addButton()->isVisible());
    QVERIFY(list.noAccountArrow()->isVisible());
}

void TestPageListView::badgesShowNameDotAndSelectionRing()
{
    AccountScreensFixture f;
    f.theme->setAppearanceMode(u"light"_s);
    const Account account = AccountScreensFixture::makeAccount(u"Shop"_s);
    StoredSecrets::saveAccounts(*f.store, { account });
    const PageConfig named = AccountScreensFixture::makePage(account, u"3001"_s, u"Hoa Mai"_s, true);
    const PageConfig unnamed = AccountScreensFixture::makePage(account, u"3002"_s, QString(), false);
    StoredSecrets::savePages(*f.store, { named, unnamed });
    // Cached pictures, so no download is attempted.
    writeCacheFile(*f.store, named.pageId, pictureBytes(QColor(red)));
    PagesViewModel pages(*f.store);
    PageRail list(pages, *f.store, *f.theme);
    list.resize(PageRail::railWidth, 600);
    QVERIFY(showAndWait(list));
    list.setAccount(account);
    pages.loadPages(account.id);

    QCOMPARE(list.badges().size(), 2);
    PageBadge* first = list.badges().at(0);
    PageBadge* second = list.badges().at(1);
    QCOMPARE(first->toolTip(), u"Hoa Mai"_s);
    QCOMPARE(first->accessibleName(), u"Hoa Mai"_s);
    // Not connected: the Graph API rejected its token.
    QCOMPARE(second->toolTip(), u"Page\n"_s + QString::fromUtf8(PageBadge::rejectedTokenText));
    QCOMPARE(second->accessibleName(), u"Page"_s);
    QCOMPARE(second->avatar()->placeholderLetter(), u"?"_s);
    QCOMPARE(second->avatar()->content(), CachedAvatar::Content::placeholder);
    QCOMPARE(first->avatar()->content(), CachedAvatar::Content::cachedPicture);
    QCOMPARE(first->avatar()->size(), QSize(38, 38));
    // The pictures are 6 apart, the first 8 from the top.
    QCOMPARE(first->avatar()->mapTo(&list, QPoint()).y(), 8);
    QCOMPARE(
        second->avatar()->mapTo(&list, QPoint()).y() - (first->avatar()->mapTo(&list, QPoint()).y() + 38), 6);
    QCOMPARE(
        list.addButton()->mapTo(&list, QPoint()).y() - (second->avatar()->mapTo(&list, QPoint()).y() + 38),
        6);

    const QColor window = list.palette().color(QPalette::Window);
    const QPoint dot(22 + 14, 22 + 14);
    // The status colours, as deep as a dot on the rail needs to stand out at 3:1.
    const QPalette& shades = list.palette();
    QVERIFY(sameColour(render(*first, window).pixelColor(dot),
        ScreenColors::statusDot(ScreenColors::connected(shades), shades), 12));
    QVERIFY(sameColour(render(*second, window).pixelColor(dot),
        ScreenColors::statusDot(ScreenColors::warning(shades), shades), 12));

    // The ring: on the left edge of the 44 box, level with the centre.
    const QPoint ringPoint(1, 22);
    const QColor primary = f.theme->accentColor();
    QVERIFY(!first->isSelected() && !second->isSelected());
    QVERIFY(!sameColour(render(*first, window).pixelColor(ringPoint), primary, 30));
    QTest::mouseClick(first, Qt::LeftButton);
    QVERIFY(pages.selectedPage() && pages.selectedPage()->id == named.id);
    QVERIFY(first->isSelected() && !second->isSelected());
    QVERIFY(sameColour(render(*first, window).pixelColor(ringPoint), primary, 30));
    QVERIFY(!sameColour(render(*second, window).pixelColor(ringPoint), primary, 30));

    // The ring follows the model's selection whatever changed it.
    pages.selectPage(unnamed);
    QVERIFY(!first->isSelected() && second->isSelected());
}

void TestPageListView::badgeToolTipShowsTheNameAsText()
{
    QFETCH(QString, text);
    AccountScreensFixture f;
    const Account account = AccountScreensFixture::makeAccount(u"Shop"_s);
    StoredSecrets::saveAccounts(*f.store, { account });
    const PageConfig named = AccountScreensFixture::makePage(account, u"3001"_s, text, true);
    StoredSecrets::savePages(*f.store, { named });
    PagesViewModel pages(*f.store);
    PageRail list(pages, *f.store, *f.theme);
    list.setAccount(account);
    pages.loadPages(account.id);
    QCOMPARE(list.badges().size(), 1);
    PageBadge* badge = list.badges().first();
    QCOMPARE(OutsideText::shownAsAutoText(badge->toolTip()), text);
    QCOMPARE(badge->accessibleName(), text);

    // A Page renamed in place.
    PageConfig renamed = named;
    renamed.pageName = text + u" 2"_s;
    badge->setPage(renamed);
    QCOMPARE(OutsideText::shownAsAutoText(badge->toolTip()), renamed.pageName);
}

void TestPageListView::deletingFromTheContextMenuNeedsNoConfirmation()
{
    AccountScreensFixture f;
    const Account account = AccountScreensFixture::makeAccount(u"Shop"_s);
    StoredSecrets::saveAccounts(*f.store, { account });
    const PageConfig a = AccountScreensFixture::makePage(account, u"4001"_s, u"A"_s);
    const PageConfig b = AccountScreensFixture::makePage(account, u"4002"_s, u"B"_s);
    StoredSecrets::savePages(*f.store, { a, b });
    for (const PageConfig& page : { a, b })
        writeCacheFile(*f.store, page.pageId, pictureBytes(QColor(red)));
    PagesViewModel pages(*f.store);
    PageRail list(pages, *f.store, *f.theme);
    QVERIFY(showAndWait(list));
    list.setAccount(account);
    pages.loadPages(account.id);
    pages.selectPage(b);

    QMenu* menu = openContextMenu(list.badges().at(1));
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 3);
    QAction* remove = menu->actions().last();
    QCOMPARE(remove->text(), u"Xóa Page"_s);
    QVERIFY(DestructiveMenu::isDestructive(remove));
    remove->trigger();
    menu->close();

    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(list.badges().size(), 1);
    QCOMPARE(list.badges().first()->page().id, a.id);
    QVERIFY(pages.selectedPage() && pages.selectedPage()->id == a.id);
    QCOMPARE(f.store->pages(account.id).size(), 1);
    QTRY_COMPARE(list.findChildren<PageBadge*>().size(), 1);
}

void TestPageListView::badgeShowsTheCacheOrTheLetterAndNeverLoads()
{
    AccountScreensFixture f;
    f.theme->setAppearanceMode(u"light"_s);
    // Every Page here has a token the Graph API would answer pictures for.
    f.graph.addPageToken(u"GOOD"_s, u"5001"_s, u"Good Page"_s);
    const Account account = AccountScreensFixture::makeAccount(u"Shop"_s);
    const auto badge = [&](const QString& id, const QString& name) {
        return std::make_unique<PageBadge>(
            AccountScreensFixture::makePage(account, id, name, true, u"GOOD"_s), *f.store, *f.theme);
    };

    // 1. A cached picture.
    writeCacheFile(*f.store, u"5001"_s, pictureBytes(QColor(red)));
    const auto cached = badge(u"5001"_s, u"Good Page"_s);
    QCOMPARE(cached->avatar()->content(), CachedAvatar::Content::cachedPicture);
    QVERIFY(sameColour(centreColour(*cached->avatar()), QColor(red)));

    // 2. Nothing cached: the letter on the accent wash.
    const auto uncached = badge(u"5002"_s, u"ánh sao"_s);
    QCOMPARE(uncached->avatar()->content(), CachedAvatar::Content::placeholder);
    QCOMPARE(uncached->avatar()->placeholderLetter(), u"Á"_s);
    const QColor wash = over(f.theme->accentWashColor(), Qt::white);
    QVERIFY(sameColour(render(*uncached->avatar(), Qt::white).pixelColor(3, 19), wash, 8));

    // 3. A cache file that is no image: the letter too; "?" for no name.
    writeCacheFile(*f.store, u"5003"_s, "not an image");
    const auto broken = badge(u"5003"_s, QString());
    QVERIFY(!broken->avatar()->localImage());
    QCOMPARE(broken->avatar()->content(), CachedAvatar::Content::placeholder);
    QCOMPARE(broken->avatar()->placeholderLetter(), u"?"_s);

    // 4. Another Page in place of the first, as the rail does on a reload.
    cached->setPage(AccountScreensFixture::makePage(account, u"5004"_s, u"Mới"_s, true, u"GOOD"_s));
    QCOMPARE(cached->avatar()->content(), CachedAvatar::Content::placeholder);

    // None of them asked the network: the model's downloads fill the cache, and a picture
    // saved there reaches the badge.
    QVERIFY(f.graph.roundTrip());
    QCOMPARE(f.graph.requests().size(), 0);
    f.store->saveAvatarData(u"5002"_s, pictureBytes(QColor(blue)));
    QTRY_COMPARE(uncached->avatar()->content(), CachedAvatar::Content::cachedPicture);
    QVERIFY(sameColour(centreColour(*uncached->avatar()), QColor(blue)));
}

void TestPageListView::avatarKeepsItsPictureAtTheSizeItIsDrawn_data()
{
    QTest::addColumn<QSize>("stored");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("kept");
    // The avatar is 38 points square; the picture covers it.
    QTest::newRow("square JPEG") << QSize(400, 400) << QByteArray("JPG") << QSize(38, 38);
    QTest::newRow("wide PNG") << QSize(400, 200) << QByteArray("PNG") << QSize(76, 38);
    QTest::newRow("tall JPEG") << QSize(100, 200) << QByteArray("JPG") << QSize(38, 76);
    QTest::newRow("smaller than drawn") << QSize(20, 20) << QByteArray("PNG") << QSize(20, 20);
}

void TestPageListView::avatarKeepsItsPictureAtTheSizeItIsDrawn()
{
    QFETCH(QSize, stored);
    QFETCH(QByteArray, format);
    QFETCH(QSize, kept);
    AccountScreensFixture f;
    QImage picture(stored, QImage::Format_RGB32);
    picture.fill(QColor(red));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format.constData());
    writeCacheFile(*f.store, u"5101"_s, bytes);

    auto avatar = makeAvatar(f, u"5101"_s, u"Shop"_s);
    QVERIFY(avatar->localImage());
    QCOMPARE(avatar->localImage()->size(), kept);
    QVERIFY(sameColour(centreColour(*avatar), QColor(red), 8));
}

void TestPageListView::avatarReloadsOnlyForANoticeWithItsOwnId()
{
    AccountScreensFixture f;
    auto mine = makeAvatar(f, u"6001"_s, u"Mine"_s);
    auto other = makeAvatar(f, u"6002"_s, u"Other"_s);
    QCOMPARE(mine->content(), CachedAvatar::Content::placeholder);
    QCOMPARE(other->content(), CachedAvatar::Content::placeholder);

    // Files appear without a notice: nobody looks.
    writeCacheFile(*f.store, u"6001"_s, pictureBytes(QColor(red)));
    writeCacheFile(*f.store, u"6002"_s, pictureBytes(QColor(red)));
    QCOMPARE(mine->content(), CachedAvatar::Content::placeholder);

    // A notice for another id, or an id differing only in case, changes nothing.
    Q_EMIT f.store->avatarSaved(u"6003"_s);
    Q_EMIT f.store->avatarSaved(u"6001 "_s);
    QCoreApplication::processEvents();
    QCOMPARE(mine->content(), CachedAvatar::Content::placeholder);
    QCOMPARE(other->content(), CachedAvatar::Content::placeholder);

    // A notice with its id reloads exactly that avatar.
    Q_EMIT f.store->avatarSaved(u"6001"_s);
    QTRY_COMPARE(mine->content(), CachedAvatar::Content::cachedPicture);
    QCOMPARE(other->content(), CachedAvatar::Content::placeholder);

    // The store's own save posts the notice.
    f.store->saveAvatarData(u"6002"_s, pictureBytes(QColor(blue)));
    QTRY_COMPARE(other->content(), CachedAvatar::Content::cachedPicture);
    QVERIFY(sameColour(centreColour(*other), QColor(blue)));

    // A later notice that finds the file gone drops the picture.
    QFile::remove(f.store->localAvatarPath(u"6001"_s));
    Q_EMIT f.store->avatarSaved(u"6001"_s);
    QTRY_COMPARE(mine->content(), CachedAvatar::Content::placeholder);
}

void TestPageListView::downloadedPicturesReachTheRail()
{
    AccountScreensFixture f;
    FakeGraphServer& graph = f.graph;
    graph.addPageToken(u"TOKEN-7001"_s, u"7001"_s, u"Tiệm Bánh"_s);
    graph.setPicture(u"7001"_s, pictureBytes(QColor(blue), "JPG"));
    RecordingProxy proxy;
    const Account account = AccountScreensFixture::makeAccount(u"Shop"_s, true, u"127.0.0.1"_s, proxy.port());
    StoredSecrets::saveAccounts(*f.store, { account });
    const PageConfig page
        = AccountScreensFixture::makePage(account, u"7001"_s, u"Tiệm Bánh"_s, true, u"TOKEN-7001"_s);
    StoredSecrets::savePages(*f.store, { page });

    PagesViewModel pages(*f.store);
    PageRail list(pages, *f.store, *f.theme);
    QVERIFY(showAndWait(list));
    list.setAccount(account);
    pages.loadPages(account.id);
    QCOMPARE(list.badges().size(), 1);
    CachedAvatar* avatar = list.badges().first()->avatar();
    // The model's download lands in the cache, the notice names this id, the badge reloads.
    QTRY_COMPARE(avatar->content(), CachedAvatar::Content::cachedPicture);
    QVERIFY(QFileInfo::exists(f.store->localAvatarPath(u"7001"_s)));
    QVERIFY(sameColour(centreColour(*avatar), QColor(blue), 24));
    // Only the model's download asked, through the account's proxy: the picture and its redirect.
    QCOMPARE(graph.requests().size(), 2);
    for (const FakeGraphServer::Request& request : graph.requests())
        QCOMPARE(request.header("Via"), QByteArray(RecordingProxy::viaValue));
}

namespace {
// A Page rail showing `pages` of `account`, the first one selected.
struct ShownRail
{
    PagesViewModel model;
    PageRail rail;

    ShownRail(AccountScreensFixture& f, const Account& account, const QList<PageConfig>& pages)
        : model(*f.store)
        , rail(model, *f.store, *f.theme)
    {
        StoredSecrets::saveAccounts(*f.store, { account });
        StoredSecrets::savePages(*f.store, pages);
        for (const PageConfig& page : pages)
            writeCacheFile(*f.store, page.pageId, pictureBytes(QColor(red)));
        rail.resize(PageRail::railWidth, 600);
        rail.setAccount(account);
        model.loadPages(account.id);
        model.selectPage(pages.first());
    }
};
} // namespace

void TestPageListView::keysOnTheRail()
{
    QFETCH(int, to);
    QFETCH(bool, selects);
    AccountScreensFixture f;
    const Account account = AccountScreensFixture::makeAccount(u"Shop"_s);
    const QList<PageConfig> three = { AccountScreensFixture::makePage(account, u"8001"_s, u"A"_s),
        AccountScreensFixture::makePage(account, u"8002"_s, u"B"_s),
        AccountScreensFixture::makePage(account, u"8003"_s, u"C"_s) };
    ShownRail shown(f, account, three);
    QVERIFY(showAndWait(shown.rail));
    QSignalSpy deleteRequests(shown.rail.badges().at(1), &PageBadge::deleteRequested);

    const QList<PageBadge*> badges = shown.rail.badges();
    QCOMPARE(badges.size(), 3);
    pressRailKey(QList<QWidget*>(badges.cbegin(), badges.cend()), shown.rail.addButton());
    if (QTest::currentTestFailed())
        return;
    const int selected = selects ? to : 0;
    QVERIFY(shown.model.selectedPage() && shown.model.selectedPage()->id == three.at(selected).id);
    for (int i = 0; i < badges.size(); ++i)
        QCOMPARE(badges.at(i)->isSelected(), i == selected);
    QCOMPARE(deleteRequests.size(), 0);
    QCOMPARE(f.store->pages(account.id).size(), 3);
}

void TestPageListView::keyboardFocusIsNoSelectionRing()
{
    AccountScreensFixture f;
    f.theme->setAppearanceMode(u"light"_s);
    const Account account = AccountScreensFixture::makeAccount(u"Shop"_s);
    ShownRail shown(f, account,
        { AccountScreensFixture::makePage(account, u"8101"_s, u"A"_s),
            AccountScreensFixture::makePage(account, u"8102"_s, u"B"_s) });
    QVERIFY(showAndWait(shown.rail));
    PageBadge* selected = shown.rail.badges().at(0);
    PageBadge* focused = shown.rail.badges().at(1);
    const QColor window = shown.rail.palette().color(QPalette::Window);
    const QImage plain = render(*focused, window);

    QVERIFY(focusByKeyboard(selected));
    QTest::keyClick(selected, Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), focused);
    QVERIFY(selected->isSelected() && !focused->isSelected());

    // Down the ring's left edge: solid accent on the selected badge; on the focused one dashes
    // in the text colour with the window showing between them.
    const QColor accent = f.theme->accentColor();
    const QColor text = shown.rail.palette().color(QPalette::WindowText);
    const QImage withRing = render(*selected, window);
    const QImage withFocus = render(*focused, window);
    int dashes = 0;
    int gaps = 0;
    for (int y = 12; y < 32; ++y) {
        QVERIFY(sameColour(withRing.pixelColor(1, y), accent, 30));
        const QColor painted = withFocus.pixelColor(1, y);
        QVERIFY(!sameColour(painted, accent, 30));
        dashes += sameColour(painted, text, 30) ? 1 : 0;
        gaps += sameColour(painted, window, 12) ? 1 : 0;
    }
    QVERIFY(dashes >= 4 && gaps >= 4);

    // Focused and selected, the ring shows broken into dashes.
    QTest::keyClick(focused, Qt::Key_Up);
    QCOMPARE(QApplication::focusWidget(), selected);
    const QImage both = render(*selected, window);
    int accentPixels = 0;
    for (int y = 12; y < 32; ++y)
        accentPixels += sameColour(both.pixelColor(1, y), accent, 30) ? 1 : 0;
    QVERIFY(accentPixels >= 4 && accentPixels <= 16);

    // Focus that a click gave shows nothing.
    focused->clearFocus();
    focused->setFocus(Qt::MouseFocusReason);
    QVERIFY(focused->hasFocus());
    QCOMPARE(render(*focused, window), plain);
}

void TestPageListView::screenReadersHearNameAndState()
{
    AccountScreensFixture f;
    const Account account = AccountScreensFixture::makeAccount(u"Shop"_s);
    const PageConfig connected = AccountScreensFixture::makePage(account, u"8201"_s, u"Hoa Mai"_s, true);
    const PageConfig cut = AccountScreensFixture::makePage(account, u"8202"_s, QString(), false);
    ShownRail shown(f, account, { connected, cut });
    QVERIFY(showAndWait(shown.rail));

    QAccessibleInterface* first = QAccessible::queryAccessibleInterface(shown.rail.badges().at(0));
    QAccessibleInterface* second = QAccessible::queryAccessibleInterface(shown.rail.badges().at(1));
    QVERIFY(first && second);
    QCOMPARE(first->text(QAccessible::Name), u"Hoa Mai"_s);
    QCOMPARE(second->text(QAccessible::Name), u"Page"_s);
    QVERIFY(first->state().checkable && first->state().checked && first->state().focusable);
    QVERIFY(!second->state().checked);
    QCOMPARE(first->text(QAccessible::Description), u"Đang chọn, đã kết nối"_s);
    const QString rejected = QString::fromUtf8(PageBadge::rejectedTokenText);
    QCOMPARE(second->text(QAccessible::Description), u"Chưa kết nối. "_s + rejected);

    shown.model.selectPage(cut);
    QVERIFY(!first->state().checked && second->state().checked);
    QCOMPARE(first->text(QAccessible::Description), u"Đã kết nối"_s);
    QCOMPARE(second->text(QAccessible::Description), u"Đang chọn, chưa kết nối. "_s + rejected);
}

void TestPageListView::unreadBubbleShowsTheCount_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("bubbleText");
    QTest::newRow("one") << 1 << u"1"_s;
    QTest::newRow("one digit") << 9 << u"9"_s;
    QTest::newRow("the most shown") << 99 << u"99"_s;
    QTest::newRow("above 99") << 100 << u"99+"_s;
    QTest::newRow("far above") << 12345 << u"99+"_s;
    QTest::newRow("none") << 0 << QString();
}

void TestPageListView::unreadBubbleShowsTheCount()
{
    QFETCH(int, count);
    QFETCH(QString, bubbleText);
    AccountScreensFixture f;
    const Account account = AccountScreensFixture::makeAccount(u"Shop"_s);
    const PageConfig page = AccountScreensFixture::makePage(account, u"8301"_s, u"Hoa Mai"_s);
    const PageConfig other = AccountScreensFixture::makePage(account, u"8302"_s, u"Khác"_s);
    ShownRail shown(f, account, { page, other });
    QVERIFY(showAndWait(shown.rail));
    shown.rail.setUnreadCounts({ { page.id, count } });

    PageBadge* badge = shown.rail.badges().at(0);
    UnreadBubble* bubble = badge->unreadBubble();
    QCOMPARE(bubble->isVisible(), !bubbleText.isEmpty());
    QCOMPARE(bubble->text(), bubbleText);
    // The exact count for a screen reader, "99+" or not.
    const QString description = badge->accessibleDescription();
    QCOMPARE(description.contains(u"chưa đọc"_s), count > 0);
    if (count > 0)
        QVERIFY(description.endsWith(u", "_s + QString::number(count) + u" cuộc trò chuyện chưa đọc"_s));
    // A Page missing from the counts has none.
    QVERIFY(!shown.rail.badges().at(1)->unreadBubble()->isVisible());
    QVERIFY(!shown.rail.badges().at(1)->accessibleDescription().contains(u"chưa đọc"_s));

    // Counts going back to nothing hide the bubble again.
    shown.rail.setUnreadCounts({});
    QVERIFY(!bubble->isVisible());
    QVERIFY(!badge->accessibleDescription().contains(u"chưa đọc"_s));
}

void TestPageListView::unreadCountsSurviveARebuild()
{
    AccountScreensFixture f;
    const Account shop = AccountScreensFixture::makeAccount(u"Shop"_s);
    const Account other = AccountScreensFixture::makeAccount(u"Other"_s);
    const PageConfig a = AccountScreensFixture::makePage(shop, u"8401"_s, u"A"_s);
    const PageConfig b = AccountScreensFixture::makePage(shop, u"8402"_s, u"B"_s);
    const PageConfig c = AccountScreensFixture::makePage(shop, u"8403"_s, u"C"_s);
    const PageConfig elsewhere = AccountScreensFixture::makePage(other, u"8404"_s, u"D"_s);
    ShownRail shown(f, shop, { a, b });
    StoredSecrets::saveAccounts(*f.store, { shop, other });
    StoredSecrets::savePages(*f.store, { a, b, elsewhere });
    QVERIFY(showAndWait(shown.rail));
    // Counts for Pages the rail does not show yet too.
    shown.rail.setUnreadCounts({ { a.id, 3 }, { b.id, 120 }, { c.id, 7 }, { elsewhere.id, 5 } });
    const auto texts = [&] {
        QStringList list;
        for (PageBadge* badge : shown.rail.badges())
            list << badge->unreadBubble()->text();
        return list;
    };
    QCOMPARE(texts(), QStringList({ u"3"_s, u"99+"_s }));

    // A Page added and one renamed: the kept badges keep their counts, the new one gets its own.
    PageConfig renamed = a;
    renamed.pageName = u"A mới"_s;
    StoredSecrets::savePages(*f.store, { renamed, b, c, elsewhere });
    shown.model.loadPages(shop.id);
    QCOMPARE(shown.rail.badges().size(), 3);
    QCOMPARE(texts(), QStringList({ u"3"_s, u"99+"_s, u"7"_s }));

    // Another account's Pages, then back: every badge is a new one.
    shown.rail.setAccount(other);
    shown.model.loadPages(other.id);
    QCOMPARE(texts(), QStringList({ u"5"_s }));
    shown.rail.setAccount(shop);
    shown.model.loadPages(shop.id);
    QCOMPARE(texts(), QStringList({ u"3"_s, u"99+"_s, u"7"_s }));
    for (PageBadge* badge : shown.rail.badges())
        QVERIFY(badge->unreadBubble()->isVisible());
}

void TestPageListView::unreadBubbleIsReadableAndClearsRingAndDot_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("muted");
    QTest::newRow("light") << u"light"_s << true << false;
    QTest::newRow("dark") << u"dark"_s << true << false;
    QTest::newRow("light, token rejected") << u"light"_s << false << false;
    QTest::newRow("dark, token rejected") << u"dark"_s << false << false;
    QTest::newRow("light, muted") << u"light"_s << true << true;
    QTest::newRow("dark, muted") << u"dark"_s << true << true;
}

void TestPageListView::unreadBubbleIsReadableAndClearsRingAndDot()
{
    QFETCH(QString, mode);
    QFETCH(bool, connected);
    QFETCH(bool, muted);
    AccountScreensFixture f;
    const auto lightAgain = qScopeGuard([&] { f.theme->setAppearanceMode(u"light"_s); });
    f.theme->setAppearanceMode(mode);
    const Account account = AccountScreensFixture::makeAccount(u"Shop"_s);
    const PageConfig page = AccountScreensFixture::makePage(account, u"8501"_s, u"Hoa Mai"_s, connected);
    ShownRail shown(f, account, { page });
    QVERIFY(showAndWait(shown.rail));
    if (muted)
        shown.rail.setMutedPages({ page.id });
    PageBadge* badge = shown.rail.badges().first();
    QTRY_COMPARE(ScreenColors::isDark(badge->palette()), mode == u"dark"_s);
    QVERIFY(badge->isSelected());
    const QColor window = badge->palette().color(QPalette::Window);
    const QImage without = render(*badge, window);

    for (int count : { 1, 100 }) {
        shown.rail.setUnreadCounts({ { page.id, count } });
        const QImage with = render(*badge, window);
        // Red (grey while muted) with white on it, at least 4.5:1, whatever the theme.
        const BubbleInk ink = bubbleInk(*badge, *badge->unreadBubble(), window);
        if (muted)
            QVERIFY2(qAbs(ink.fill.red() - ink.fill.blue()) < 12, qPrintable(ink.fill.name()));
        else
            QVERIFY2(ink.fill.red() > 180 && ink.fill.green() < 80 && ink.fill.blue() < 80,
                qPrintable(ink.fill.name()));
        QVERIFY2(contrastRatio(ink.text, ink.fill) >= 4.5,
            qPrintable(ink.text.name() + u" on "_s + ink.fill.name()));
        QVERIFY(sameColour(ink.text, Qt::white, 24));
        QVERIFY(ink.textPixels >= 4);
        // Not one pixel of the selection ring or of the connection dot is painted over.
        QCOMPARE(changedPixelsOf(without, with, f.theme->accentColor(badge->palette())), 0);
        const QColor dot = ScreenColors::statusDot(
            connected ? ScreenColors::connected(badge->palette()) : ScreenColors::warning(badge->palette()),
            badge->palette());
        QVERIFY(sameColour(without.pixelColor(22 + 14, 22 + 14), dot, 12));
        QCOMPARE(changedPixelsOf(without, with, dot), 0);
        QVERIFY(badge->unreadBubble()->geometry().bottom() < 22 + 14 - 4);
    }
}

void TestPageListView::rejectedTokenShowsAWarningAndWhatToDo()
{
    AccountScreensFixture f;
    f.theme->setAppearanceMode(u"light"_s);
    const Account account = AccountScreensFixture::makeAccount(u"Shop"_s);
    const PageConfig page = AccountScreensFixture::makePage(account, u"8601"_s, u"<b>Hoa</b> Mai"_s, true);
    const PageConfig other = AccountScreensFixture::makePage(account, u"8602"_s, u"Khác"_s, true);
    ShownRail shown(f, account, { page, other });
    QVERIFY(showAndWait(shown.rail));
    PageBadge* badge = shown.rail.badges().first();
    const QColor window = shown.rail.palette().color(QPalette::Window);
    const QPoint dot(22 + 14, 22 + 14);
    QVERIFY(sameColour(render(*badge, window).pixelColor(dot),
        ScreenColors::statusDot(ScreenColors::connected(badge->palette()), badge->palette()), 12));
    QCOMPARE(OutsideText::shownAsAutoText(badge->toolTip()), page.pageName);

    // Only isConnected changes, as when the Graph API rejects the token; the badge is the same one.
    PageConfig rejected = page;
    rejected.isConnected = false;
    StoredSecrets::savePages(*f.store, { rejected, other });
    shown.model.loadPages(account.id);
    QCOMPARE(shown.rail.badges().first(), badge);
    const QString whatToDo
        = u"Token của Page đã hết hạn hoặc bị thu hồi. Hãy xóa Page và thêm lại bằng token mới."_s;
    QVERIFY(sameColour(render(*badge, window).pixelColor(dot),
        ScreenColors::statusDot(ScreenColors::warning(badge->palette()), badge->palette()), 12));
    QCOMPARE(OutsideText::shownAsAutoText(badge->toolTip()), page.pageName + u'\n' + whatToDo);
    QCOMPARE(badge->accessibleName(), page.pageName);
    QCOMPARE(badge->accessibleDescription(), u"Đang chọn, chưa kết nối. "_s + whatToDo);
    QCOMPARE(OutsideText::shownAsAutoText(shown.rail.badges().at(1)->toolTip()), other.pageName);

    // Added again with a good token: the warning goes.
    StoredSecrets::savePages(*f.store, { page, other });
    shown.model.loadPages(account.id);
    QVERIFY(sameColour(render(*badge, window).pixelColor(dot),
        ScreenColors::statusDot(ScreenColors::connected(badge->palette()), badge->palette()), 12));
    QCOMPARE(OutsideText::shownAsAutoText(badge->toolTip()), page.pageName);
    QCOMPARE(badge->accessibleDescription(), u"Đang chọn, đã kết nối"_s);
}

void TestPageListView::muteItemFollowsTheMutedPagesAndOnlyAsks()
{
    AccountScreensFixture f;
    const Account account = AccountScreensFixture::makeAccount(u"Shop"_s);
    const PageConfig a = AccountScreensFixture::makePage(account, u"8701"_s, u"A"_s);
    const PageConfig b = AccountScreensFixture::makePage(account, u"8702"_s, u"B"_s);
    PagesViewModel model(*f.store);
    PageRail rail(model, *f.store, *f.theme);
    // Told before the badges exist.
    rail.setMutedPages({ b.id });
    StoredSecrets::saveAccounts(*f.store, { account });
    StoredSecrets::savePages(*f.store, { a, b });
    rail.setAccount(account);
    model.loadPages(account.id);
    QVERIFY(showAndWait(rail));
    QSignalSpy requests(&rail, &PageRail::muteRequested);

    // The item above "Xóa Page", apart from it, not destructive; it asks and changes nothing.
    const auto pick = [&](int index, const QString& expected) {
        QMenu* menu = openContextMenu(rail.badges().at(index));
        QVERIFY(menu);
        const QList<QAction*> actions = menu->actions();
        QCOMPARE(actions.size(), 3);
        QCOMPARE(actions.at(0)->text(), expected);
        QVERIFY(!DestructiveMenu::isDestructive(actions.at(0)));
        QVERIFY(actions.at(1)->isSeparator());
        QCOMPARE(actions.at(2)->text(), u"Xóa Page"_s);
        actions.at(0)->trigger();
        menu->close();
        QTRY_VERIFY(!QApplication::activePopupWidget());
    };
    pick(0, u"Tắt thông báo"_s);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.at(0).at(0).value<PageConfig>().id, a.id);
    QCOMPARE(requests.at(0).at(1).toBool(), true);
    pick(1, u"Bật thông báo"_s);
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests.at(1).at(0).value<PageConfig>().id, b.id);
    QCOMPARE(requests.at(1).at(1).toBool(), false);
    // Nothing stored, nothing deleted, and the rail shows what it was told until told again.
    QCOMPARE(f.store->pages(account.id).size(), 2);
    pick(0, u"Tắt thông báo"_s);
    QVERIFY(rail.badges().at(1)->accessibleDescription().endsWith(u", đã tắt thông báo"_s));
    QVERIFY(!rail.badges().at(0)->accessibleDescription().contains(u"tắt thông báo"_s));

    rail.setMutedPages({ a.id });
    pick(0, u"Bật thông báo"_s);
    pick(1, u"Tắt thông báo"_s);
    QCOMPARE(requests.size(), 5);
    QCOMPARE(requests.at(3).at(1).toBool(), false);
    QCOMPARE(requests.at(4).at(1).toBool(), true);
}

QTEST_MAIN(TestPageListView)
#include "tst_pagerail.moc"
