/*
 * Drives a real AddPageDialog against a fake Graph server on the local machine and checks what it
 * shows, what it sends and what ends up in the store. A pasted token is first sent to
 * /me/accounts; an answer with Pages fills a list to pick from, while an empty or refused answer
 * leads to /me with the same token. Pressing the add button checks the Page tokens with /me again
 * through the view model before they are stored. The tests build on one fixture that owns store,
 * server, view model and dialog, and they judge a run by the server's request log as much as by
 * the widgets. Pages are saved to the store before the view model loads them, and answers arrive
 * through the event loop, so results are awaited rather than read at once.
 */
#include "AccountScreensFixture.h"
#include "OutsideText.h"
#include "screens/AddPageDialog.h"
#include "screens/PagePickerRow.h"
#include "screens/RemoteAvatar.h"
#include "support/DialogSteps.h"
#include "support/FakeGraphServer.h"
#include "support/RecordingProxy.h"
#include "support/StoredSecrets.h"
#include "support/TestEnvironment.h"
#include "viewmodels/PagesViewModel.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryFile>
#include <QTest>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace AccountScreensTest;

namespace {
// Everything the process writes to its standard output while it lives.
class StdoutCapture
{
public:
    // Redirects the descriptor and not a stream object, so text is caught whichever way the code
    // under test writes to standard output.
    StdoutCapture()
    {
        // Text buffered before this point belongs to the real output; unflushed it would land in
        // the file.
        std::fflush(stdout);
        m_file.open();
        // Keeps a second descriptor for the real output, because dup2 closes the one it replaces.
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(m_file.handle(), STDOUT_FILENO);
    }
    // Restores standard output when a failed check leaves the test function before finish was
    // called.
    ~StdoutCapture() { finish(); }

    // Ends the capture and returns the text, decoded as UTF-8. The first call restores the output
    // and reads the file; a later one, the destructor's included, returns the kept text.
    QString finish()
    {
        if (m_saved >= 0) {
            // Buffered text must reach the file before the descriptor is switched back, or it
            // would appear on the real output and be absent from the result.
            std::fflush(stdout);
            ::dup2(m_saved, STDOUT_FILENO);
            ::close(m_saved);
            // Marks the capture as ended, so the saved descriptor is not restored or closed twice.
            m_saved = -1;
            // The writes moved the file offset, which the duplicated descriptor shares, to the
            // end; reading starts from the beginning again.
            m_file.seek(0);
            m_text = QString::fromUtf8(m_file.readAll());
        }
        return m_text;
    }

private:
    QTemporaryFile m_file;
    // The duplicate of the real standard output, or -1 when no capture is running.
    int m_saved = -1;
    QString m_text;
};

// The fixed start of the line printed when /me/accounts fails. Tests append the expected reason to
// it, or check that it is absent.
const QString failureLine = QString::fromLatin1(AddPageDialog::managedPagesFailureLine);

// One account with a loaded (empty) Page column and a dialog for it.
struct DialogFixture
{
    // Declared first and so destroyed last: the view model and the dialog below hold on to its
    // store and theme.
    AccountScreensFixture base;
    FakeGraphServer& graph = base.graph;
    Account account;
    std::unique_ptr<PagesViewModel> pages;
    // Declared after the view model it refers to, so it is destroyed before it. Empty until make
    // or open is called.
    std::unique_ptr<AddPageDialog> dialog;

    // With a proxy port, the account's requests go through the HTTP proxy there.
    explicit DialogFixture(quint16 proxyPort = 0, MetaGraphTimeouts timeouts = {})
        : account(AccountScreensFixture::makeAccount(u"Shop"_s, proxyPort != 0, u"127.0.0.1"_s, proxyPort))
    {
        // The account goes into the store before the view model is built on that store and asked
        // for the account's Pages.
        StoredSecrets::saveAccounts(*base.store, { account });
        pages = std::make_unique<PagesViewModel>(*base.store, nullptr, timeouts);
        pages->loadPages(account.id);
    }

    // Builds the dialog without showing it, for tests that show it through DialogSteps and wait
    // for the window.
    AddPageDialog& make()
    {
        // Replaces an earlier dialog, so references and row pointers taken from that one are dead
        // after this call.
        dialog = std::make_unique<AddPageDialog>(*pages, account, *base.theme);
        return *dialog;
    }

    // Shows the dialog with QDialog::open, which returns at once, so the test can go on to press
    // its buttons.
    AddPageDialog& open()
    {
        make().open();
        return *dialog;
    }

    // Pastes `token`, presses "Xác minh Token" and waits for the check to end.
    bool verify(const QString& token)
    {
        // Clearing and inserting goes through the editor's insertion path, as a paste would, and
        // leaves nothing of an earlier token.
        dialog->tokenEditor()->clear();
        dialog->tokenEditor()->insertPlainText(token);
        // A click on a disabled button does nothing, and isVerifying would then be false at once;
        // without this test that would pass for a finished check.
        if (!dialog->verifyButton()->isEnabled())
            return false;
        QTest::mouseClick(dialog->verifyButton(), Qt::LeftButton);
        // The click sets isVerifying before it returns, so the wait cannot end early. False means
        // that the check was still running after 5 seconds; true says nothing about whether the
        // token was accepted.
        return QTest::qWaitFor([&] { return !dialog->isVerifying(); }, 5000);
    }

    // Pastes `token` and presses "Xác minh Token" without waiting.
    void startVerifying(const QString& token)
    {
        // Used where the answers are held back or the running state itself matters, since verify
        // would sit out its whole wait there.
        dialog->tokenEditor()->setPlainText(token);
        QTest::mouseClick(dialog->verifyButton(), Qt::LeftButton);
    }

    // Every avatar the dialog shows, in its rows and its preview.
    QList<RemoteAvatar*> avatars() const { return dialog->findChildren<RemoteAvatar*>(); }

    // The access_token of each request to exactly this path, in the order of the server's log and
    // with repeats kept. Tests compare the whole list to prove both which tokens were sent and how
    // often.
    QStringList tokensSentTo(const QString& path) const
    {
        QStringList tokens;
        for (const FakeGraphServer::Request& request : graph.requestsTo(path))
            tokens.append(request.queryValue(u"access_token"_s));
        return tokens;
    }
};

// Short form for a Page in the /me/accounts answer. Left without a picture address, the Page is
// answered without one and the dialog shows the initial tile.
FakeGraphServer::Page page(
    const QString& id, const QString& name, const QString& token, std::optional<QString> picture = {})
{
    return { id, name, token, std::move(picture) };
}

// Null when there is no card, so a test can check the result instead of crashing on a preview that
// was not built.
RemoteAvatar* previewAvatar(QWidget* card)
{
    return card ? card->findChild<RemoteAvatar*>() : nullptr;
}

// Reads a label of a preview card by object name. A missing card or label gives an empty string,
// so the comparison fails with a readable message and no null pointer is followed.
QString labelText(QWidget* card, const QString& objectName)
{
    auto* label = card ? card->findChild<QLabel*>(objectName) : nullptr;
    // An empty label and a missing one look the same here; callers compare with non-empty text.
    return label ? label->text() : QString();
}
} // namespace

// Each test function builds its own DialogFixture and so starts from its own store, server and
// dialog. Functions ending in _data fill the table for the test of the same name, which Qt Test
// then runs once for each row.
class TestAddPageDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once, ahead of the first test function and so before a fixture exists.
    void initTestCase() { TestEnvironment::setUpApplication(); }

    void opensEmptyWithVerifyDisabledForBlanks();
    void userTokenWithOnePageIsPreselectedAndAdded();
    void userTokenWithSeveralPagesWaitsForAPick();
    void userTokenWithoutPagesEndsAsPageToken();
    void pageTokenIsCheckedWithMeAfterAccountsFails();
    void invalidTokenShowsTheGraphMessage();
    void transportFailureEndsTheCheck_data();
    void transportFailureEndsTheCheck();
    void duplicateShowsTheModelsMessageAndStaysOpen();
    void severalPickedPagesAreAddedTogether();
    void pagesTheAccountHasAreMarkedAndNotPickable();
    void aFailureAmongSeveralKeepsTheOthersAndNamesIt();
    void keyboardTogglesTheFocusedRow();
    void tokenWithBlanksAndLineBreakIsVerifiedAndStoredTrimmed();
    void pageTokenStateSendsTheEditorsCurrentText();
    void aSecondCheckClearsTheFirstResult();
    void escapeAndCloseButtonCancel();
    void initialTileStandsInForMissingPictures();
    void picturesComeThroughTheAccountsProxy_data();
    void picturesComeThroughTheAccountsProxy();
    void closingWhilePicturesLoadAbortsThem();
    void pageNamesShowAsText_data() { OutsideText::hostileRows(); }
    void pageNamesShowAsText();
};

// Covers the state before a check: the fixed texts and size, both action buttons disabled, and
// blank input counted as no input.
void TestAddPageDialog::opensEmptyWithVerifyDisabledForBlanks()
{
    DialogFixture f;
    AddPageDialog& dialog = f.make();
    QVERIFY(DialogSteps::openAndWait(dialog));
    QCOMPARE(dialog.size(), QSize(460, 540));
    QCOMPARE(dialog.windowModality(), Qt::WindowModal);
    QCOMPARE(dialog.windowTitle(), u"Thêm Facebook Page"_s);
    QCOMPARE(dialog.verifyButton()->text(), u"Xác minh Token"_s);
    QCOMPARE(dialog.addButton()->text(), u"Thêm Page"_s);
    QCOMPARE(dialog.cancelButton()->text(), u"Hủy"_s);
    QVERIFY(dialog.addButton()->isDefault());
    QVERIFY(!dialog.verifyButton()->isEnabled());
    QVERIFY(!dialog.addButton()->isEnabled());
    QVERIFY(!dialog.errorBox()->isVisible());
    QVERIFY(!dialog.userTokenList()->isVisible());
    // The preview cards do not exist until a check or a pick calls for them, so their accessors
    // return null here.
    QVERIFY(!dialog.pageTokenPreview() && !dialog.selectedPagePreview());
    QCOMPARE(dialog.tokenType(), AddPageDialog::TokenType::unknown);

    // Only spaces and line breaks: nothing to verify, nothing requested.
    dialog.tokenEditor()->insertPlainText(u"  \n\t \n "_s);
    QVERIFY(!dialog.verifyButton()->isEnabled());
    // Calls the check directly, past the disabled button, to show that verifyToken itself refuses
    // blank text. It must end without leaving the dialog in its verifying state.
    QCoro::waitFor(dialog.verifyToken());
    QVERIFY(!dialog.isVerifying());
    QVERIFY(f.graph.requests().isEmpty());
    // One character that is not blank is enough; the form of the token is left to the server to
    // judge.
    typeText(dialog.tokenEditor(), u"x"_s);
    QVERIFY(dialog.verifyButton()->isEnabled());
}

// Follows the shortest User token route: one Page comes back, it is picked without a click, and
// adding it stores that Page's own token.
void TestAddPageDialog::userTokenWithOnePageIsPreselectedAndAdded()
{
    DialogFixture f;
    // The server needs both tokens: USER-ONE answers /me/accounts during the check, PAGE-1001
    // answers /me when the Page is added.
    f.graph.addUserToken(u"USER-ONE"_s, u"900"_s, u"Nguyễn An"_s,
        { page(u"1001"_s, u"Tiệm Hoa"_s, u"PAGE-1001"_s, f.graph.pictureURL(u"1001"_s)) });
    f.graph.addPageToken(u"PAGE-1001"_s, u"1001"_s, u"Tiệm Hoa"_s);
    AddPageDialog& dialog = f.open();
    StdoutCapture out;

    QVERIFY(f.verify(u"USER-ONE"_s));
    QCOMPARE(dialog.tokenType(), AddPageDialog::TokenType::userToken);
    QCOMPARE(dialog.resolvedPages().size(), 1);
    // Tested before it is dereferenced on the next line; without a pick there is nothing to read
    // an id from.
    QVERIFY(dialog.selectedResolvedPage());
    QCOMPARE(dialog.selectedResolvedPage()->id, u"1001"_s);
    QVERIFY(dialog.canAdd());
    QVERIFY(dialog.addButton()->isEnabled());
    QVERIFY(dialog.userTokenList()->isVisible());
    QCOMPARE(dialog.pickerRows().size(), 1);
    QVERIFY(dialog.pickerRows().first()->isSelected());
    QCOMPARE(dialog.pickerRows().first()->accessibleName(), u"Tiệm Hoa"_s);
    QVERIFY(dialog.selectedPagePreview());
    QVERIFY(!dialog.pageTokenPreview());
    QCOMPARE(labelText(dialog.selectedPagePreview(), u"previewName"_s), u"Tiệm Hoa"_s);
    QCOMPARE(labelText(dialog.selectedPagePreview(), u"previewId"_s), u"ID: 1001"_s);
    QCOMPARE(labelText(dialog.selectedPagePreview(), u"previewLabel"_s),
        u"Page đã chọn — sẽ dùng Page Access Token"_s);
    // /me/accounts answered: /me is never asked for the User token.
    QVERIFY(f.tokensSentTo(u"/v25.0/me"_s).isEmpty());

    QTest::mouseClick(dialog.addButton(), Qt::LeftButton);
    // Adding sends a request first, so the dialog closes only some turns of the event loop after
    // the click.
    QTRY_VERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The Page token of the picked Page is what gets checked and stored, not the User token.
    QCOMPARE(f.tokensSentTo(u"/v25.0/me"_s), QStringList { u"PAGE-1001"_s });
    // Read back from the store, so this covers what was saved and not just what the view model
    // holds.
    const QList<PageConfig> stored = f.base.store->pages(f.account.id);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().pageId, u"1001"_s);
    // The stored record carries no token in its own field; the secret is read separately on the
    // next line.
    QCOMPARE(stored.first().pageToken, QString());
    QCOMPARE(StoredSecrets::token(*f.base.store, stored.first()), u"PAGE-1001"_s);
    QVERIFY(f.pages->selectedPage() && f.pages->selectedPage()->pageId == u"1001"_s);
    // Covers both the check and the add, since the capture has been running since before verify.
    QVERIFY(!out.finish().contains(failureLine));
}

// With more than one Page the dialog chooses nothing itself. The picks go from none to 2002, then
// 2002 and 2003, then 2003 alone, which is the one stored.
void TestAddPageDialog::userTokenWithSeveralPagesWaitsForAPick()
{
    DialogFixture f;
    f.graph.addUserToken(u"USER-MANY"_s, u"900"_s, u"Nguyễn An"_s,
        { page(u"2001"_s, u"Một"_s, u"PAGE-2001"_s), page(u"2002"_s, u"Hai"_s, u"PAGE-2002"_s),
            page(u"2003"_s, u"Ba"_s, u"PAGE-2003"_s, f.graph.pictureURL(u"2003"_s)) });
    // Only 2003 is added in the end, so it is the only Page token that /me has to know.
    f.graph.addPageToken(u"PAGE-2003"_s, u"2003"_s, u"Ba"_s);
    AddPageDialog& dialog = f.open();
    QVERIFY(f.verify(u"USER-MANY"_s));
    QCOMPARE(dialog.tokenType(), AddPageDialog::TokenType::userToken);
    QCOMPARE(dialog.pickerRows().size(), 3);
    QCOMPARE(dialog.pickerRows().at(0)->page().name, u"Một"_s);
    QCOMPARE(dialog.pickerRows().at(2)->page().name, u"Ba"_s);
    QVERIFY(!dialog.selectedResolvedPage());
    QVERIFY(!dialog.addButton()->isEnabled());
    QVERIFY(!dialog.selectedPagePreview());
    for (PagePickerRow* row : dialog.pickerRows())
        QVERIFY(!row->isSelected());

    // Pressing Return before a pick does nothing.
    QTest::keyClick(&dialog, Qt::Key_Return);
    // The add button is the default button, but it is disabled while nothing is picked, so Return
    // finds nothing to press.
    QVERIFY(dialog.isVisible());

    QTest::mouseClick(dialog.pickerRows().at(1), Qt::LeftButton);
    QCOMPARE(dialog.selectedResolvedPage()->id, u"2002"_s);
    QVERIFY(!dialog.pickerRows().at(0)->isSelected());
    QVERIFY(dialog.pickerRows().at(1)->isSelected());
    QVERIFY(dialog.addButton()->isEnabled());
    QCOMPARE(labelText(dialog.selectedPagePreview(), u"previewName"_s), u"Hai"_s);

    // A second click leaves the first pick in; a click on a picked row takes it out.
    QTest::mouseClick(dialog.pickerRows().at(2), Qt::LeftButton);
    QVERIFY(dialog.pickerRows().at(1)->isSelected());
    QVERIFY(dialog.pickerRows().at(2)->isSelected());
    QTest::mouseClick(dialog.pickerRows().at(1), Qt::LeftButton);
    QVERIFY(!dialog.pickerRows().at(1)->isSelected());
    // With 2002 taken out again a single pick remains, and both the selection and the preview card
    // move to it.
    QCOMPARE(dialog.selectedResolvedPage()->id, u"2003"_s);
    QCOMPARE(dialog.selectedResolvedPages().size(), 1);
    QCOMPARE(labelText(dialog.selectedPagePreview(), u"previewName"_s), u"Ba"_s);
    QCOMPARE(labelText(dialog.selectedPagePreview(), u"previewId"_s), u"ID: 2003"_s);

    // Return now adds the picked Page.
    QTest::keyClick(&dialog, Qt::Key_Return);
    QTRY_VERIFY(!dialog.isVisible());
    QCOMPARE(StoredSecrets::token(*f.base.store, f.base.store->pages(f.account.id).first()), u"PAGE-2003"_s);
}

// A token that manages no Pages is looked up with /me, and whatever /me describes is offered for
// adding. Here that is the token's own id, 901, under the name Trần Bình.
void TestAddPageDialog::userTokenWithoutPagesEndsAsPageToken()
{
    DialogFixture f;
    f.graph.addUserToken(u"USER-NONE"_s, u"901"_s, u"Trần Bình"_s, {});
    AddPageDialog& dialog = f.open();
    StdoutCapture out;
    QVERIFY(f.verify(u"USER-NONE"_s));
    QCOMPARE(dialog.tokenType(), AddPageDialog::TokenType::pageToken);
    // Checked before the next line reads its id, as it is empty for the other token types.
    QVERIFY(dialog.directPageInfo());
    QCOMPARE(dialog.directPageInfo()->id, u"901"_s);
    QVERIFY(!dialog.userTokenList()->isVisible());
    QVERIFY(dialog.pageTokenPreview());
    QCOMPARE(labelText(dialog.pageTokenPreview(), u"previewName"_s), u"Trần Bình"_s);
    QCOMPARE(labelText(dialog.pageTokenPreview(), u"previewId"_s), u"ID: 901"_s);
    QCOMPARE(labelText(dialog.pageTokenPreview(), u"previewLabel"_s), u"Page Token hợp lệ"_s);
    QVERIFY(dialog.addButton()->isEnabled());
    // An empty list is no failure: nothing on standard output.
    QVERIFY(!out.finish().contains(failureLine));
}

// A Page token cannot list accounts, so the first question fails with a Graph error and the
// second, /me, identifies the Page. The first failure goes to standard output only.
void TestAddPageDialog::pageTokenIsCheckedWithMeAfterAccountsFails()
{
    DialogFixture f;
    f.graph.addPageToken(u"PAGE-3001"_s, u"3001"_s, u"Quán Cơm"_s, f.graph.pictureURL(u"3001"_s));
    AddPageDialog& dialog = f.open();
    StdoutCapture out;
    QVERIFY(f.verify(u"PAGE-3001"_s));
    // Ends the capture before the comparisons, so their messages reach the real output.
    const QString printed = out.finish();
    QCOMPARE(dialog.tokenType(), AddPageDialog::TokenType::pageToken);
    QCOMPARE(dialog.directPageInfo()->name, u"Quán Cơm"_s);
    QVERIFY(!dialog.errorBox()->isVisible()); // the /me/accounts failure is not shown
    QCOMPARE(labelText(dialog.pageTokenPreview(), u"previewLabel"_s), u"Page Token hợp lệ"_s);
    QVERIFY(dialog.addButton()->isEnabled());
    QVERIFY(printed.contains(
        failureLine + u"(#100) Tried accessing nonexisting field (accounts) on node type (Page)"_s));
    // The printed line carries the reason alone; a token in the log would expose a working secret.
    QVERIFY(!printed.contains(u"PAGE-3001"_s));

    QTest::mouseClick(dialog.addButton(), Qt::LeftButton);
    QTRY_VERIFY(!dialog.isVisible());
    QCOMPARE(StoredSecrets::token(*f.base.store, f.base.store->pages(f.account.id).first()), u"PAGE-3001"_s);
}

// Both questions fail, so the token type stays unknown and the Graph message is shown. The verify
// button stays usable for another attempt, which the second half makes with the server stopped.
void TestAddPageDialog::invalidTokenShowsTheGraphMessage()
{
    DialogFixture f;
    AddPageDialog& dialog = f.make();
    QVERIFY(DialogSteps::openAndWait(dialog));
    StdoutCapture out;
    QVERIFY(f.verify(u"not-a-token"_s));
    const QString printed = out.finish();
    QCOMPARE(dialog.tokenType(), AddPageDialog::TokenType::unknown);
    QVERIFY(dialog.errorBox()->isVisible());
    // A missing message becomes an empty string here, so the comparison fails normally and does
    // not read an empty optional.
    QCOMPARE(dialog.errorMessage().value_or(QString()),
        u"Invalid OAuth access token - Cannot parse access token"_s);
    QCOMPARE(dialog.errorLabel()->text(), u"Invalid OAuth access token - Cannot parse access token"_s);
    QVERIFY(!dialog.addButton()->isEnabled());
    QVERIFY(dialog.verifyButton()->isEnabled());
    // Both questions were asked, in order.
    QCOMPARE(f.tokensSentTo(u"/v25.0/me/accounts"_s), QStringList { u"not-a-token"_s });
    // An answered error from /me/accounts still leads to /me, unlike a failure to reach the server
    // at all.
    QCOMPARE(f.tokensSentTo(u"/v25.0/me"_s), QStringList { u"not-a-token"_s });
    QVERIFY(printed.contains(failureLine + u"Invalid OAuth access token - Cannot parse access token"_s));
    QVERIFY(!printed.contains(u"not-a-token"_s));

    // A network failure shows the transport's description, without the token either.
    f.graph.stop();
    // Reuses the open dialog, so the new message has to take the place of the Graph one.
    QVERIFY(f.verify(u"SECRET-TOKEN-42"_s));
    QVERIFY(dialog.errorMessage());
    QVERIFY(!dialog.errorMessage()->isEmpty());
    QVERIFY(!dialog.errorMessage()->contains(u"SECRET-TOKEN-42"_s));
}

// The first column names the set-up that the test builds; the second is the exact text expected
// both in the dialog and on standard output.
void TestAddPageDialog::transportFailureEndsTheCheck_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("message");
    QTest::newRow("connection closed unanswered")
        << u"closed"_s
        << u"Máy chủ Graph API đóng kết nối khi chưa trả lời. Hãy kiểm tra kết nối mạng rồi thử lại."_s;
    QTest::newRow("connection refused")
        << u"refused"_s << u"Máy chủ Graph API từ chối kết nối. Hãy kiểm tra kết nối mạng."_s;
    QTest::newRow("silent server")
        << u"silent"_s
        << u"Graph API không trả lời trong thời gian chờ. Hãy kiểm tra kết nối mạng rồi thử lại."_s;
    // A row whose name in the first column starts with "proxy" also makes the test give the
    // account a proxy.
    QTest::newRow("proxy wants a password")
        << u"proxy login"_s
        << u"Proxy của tài khoản yêu cầu mật khẩu, hoặc tên đăng nhập hay mật khẩu proxy không đúng. "
           u"Hãy kiểm tra thông tin đăng nhập proxy."_s;
    QTest::newRow("proxy cannot reach the host")
        << u"proxy upstream"_s << u"Proxy của tài khoản đóng kết nối giữa chừng. Hãy kiểm tra proxy."_s;
}

void TestAddPageDialog::transportFailureEndsTheCheck()
{
    QFETCH(QString, failure);
    QFETCH(QString, message);
    // When /me/accounts finds nobody answering, the check reports that at once: /me is never
    // sent, so the user waits for one time-out, not two.
    RecordingProxy proxy;
    const bool viaProxy = failure.startsWith(u"proxy"_s);
    // Port 0 means an account without a proxy. The time limits have to end the silent case within
    // the 5 seconds that verify waits.
    DialogFixture f(viaProxy ? proxy.port() : 0, MetaGraphTimeouts { 5s, 500ms });
    SilentServer silent;
    QTcpServer closed;
    // Listening without a port number lets the system choose a free one. Closing the listener
    // afterwards leaves an address that refuses connections.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString closedBase = u"http://127.0.0.1:"_s + QString::number(closed.serverPort());
    closed.close();
    if (failure == u"closed"_s) {
        f.graph.setCloseWithoutAnswer(true);
    } else if (failure == u"refused"_s || failure == u"proxy upstream"_s) {
        // Points the Graph API address at the closed port. For the proxy row the proxy itself
        // answers and only the host behind it is out of reach, hence the different message.
        QSettings().setValue(u"graph_api_base_url"_s, closedBase);
    } else if (failure == u"silent"_s) {
        // This server accepts the connection and never answers, so only the time limit can end the
        // check.
        silent.useAsGraphApi();
    } else if (failure == u"proxy login"_s) {
        // The fixture gives the account a proxy host and port but no user name or password, so the
        // proxy turns its request away.
        proxy.requireCredentials(u"lan"_s, u"pw"_s);
    }
    AddPageDialog& dialog = f.open();
    StdoutCapture out;
    QVERIFY(f.verify(u"PAGE-OFFLINE"_s));

    QCOMPARE(dialog.errorMessage().value_or(QString()), message);
    QVERIFY(dialog.errorBox()->isVisible());
    QCOMPARE(dialog.tokenType(), AddPageDialog::TokenType::unknown);
    QVERIFY(dialog.verifyButton()->isEnabled());
    // The same description serves both places: shown in the error box and printed after the fixed
    // start of the line.
    QVERIFY(out.finish().contains(failureLine + message));
    // One question asked, wherever it went; the second never.
    QVERIFY(f.graph.roundTrip());
    QVERIFY(f.graph.requestsTo(u"/v25.0/me"_s).isEmpty());
    // Requests that went to the proxy may never have reached the fake server, so its log is
    // searched as well. The question mark in the pattern keeps /v25.0/me/accounts from matching.
    const QStringList lines = proxy.requestLines();
    QVERIFY(std::none_of(
        lines.cbegin(), lines.cend(), [](const QString& line) { return line.contains(u"/v25.0/me?"_s); }));
    // An empty log would satisfy the search above without proving that the proxy was used.
    if (viaProxy)
        QVERIFY(!lines.isEmpty());
    // Shows that the request did reach the server and that the closed connection was its doing.
    if (failure == u"closed"_s)
        QVERIFY(!f.graph.requestsTo(u"/v25.0/me/accounts"_s).isEmpty());
    // One connection means that neither a repeat nor the second question followed the time-out.
    if (failure == u"silent"_s)
        QCOMPARE(silent.connectionCount(), 1);
}

// The check accepts the token because it only asks who the Page is. The duplicate is found when
// adding, and the refusal must leave the stored Page as it was.
void TestAddPageDialog::duplicateShowsTheModelsMessageAndStaysOpen()
{
    DialogFixture f;
    f.graph.addPageToken(u"PAGE-4001"_s, u"4001"_s, u"Tiệm Hoa"_s);
    PageConfig existing
        = AccountScreensFixture::makePage(f.account, u"4001"_s, u"Tiệm Hoa"_s, true, u"OLD"_s);
    StoredSecrets::savePages(*f.base.store, { existing });
    // The view model loaded an empty list when the fixture was built, so it has to load again
    // after the store was changed.
    f.pages->loadPages(f.account.id);
    AddPageDialog& dialog = f.open();
    QVERIFY(f.verify(u"PAGE-4001"_s));
    QVERIFY(dialog.canAdd());

    QTest::mouseClick(dialog.addButton(), Qt::LeftButton);
    // The dialog's own step after the model's add runs as that add ends: by the time the model
    // is done, the dialog has decided to stay open.
    QTRY_VERIFY(!f.pages->isVerifying() && f.pages->verifyError());
    const QString duplicate = u"Page \"Tiệm Hoa\" đã tồn tại trong tài khoản này."_s;
    QCOMPARE(*f.pages->verifyError(), duplicate);
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.errorBox()->isVisible());
    QCOMPARE(dialog.errorLabel()->text(), duplicate);
    // The check's result stays, so "Thêm Page" can be pressed again.
    QCOMPARE(dialog.tokenType(), AddPageDialog::TokenType::pageToken);
    QVERIFY(dialog.addButton()->isEnabled());
    QCOMPARE(f.base.store->pages(f.account.id).size(), 1);
    // The earlier token is still there: a refused add does not replace it with PAGE-4001.
    QCOMPARE(StoredSecrets::token(*f.base.store, f.base.store->pages(f.account.id).first()), u"OLD"_s);
}

// Picks three of four Pages out of order and checks that the selection, the requests, the stored
// records and the selected Page all follow the order of the list.
void TestAddPageDialog::severalPickedPagesAreAddedTogether()
{
    DialogFixture f;
    const QList<FakeGraphServer::Page> managed { page(u"2101"_s, u"Một"_s, u"PAGE-2101"_s),
        page(u"2102"_s, u"Hai"_s, u"PAGE-2102"_s), page(u"2103"_s, u"Ba"_s, u"PAGE-2103"_s),
        page(u"2104"_s, u"Bốn"_s, u"PAGE-2104"_s) };
    f.graph.addUserToken(u"USER-FOUR"_s, u"900"_s, u"An"_s, managed);
    // Each Page token must be known to /me as well, since every picked Page is checked on its own
    // when added.
    for (const FakeGraphServer::Page& p : managed)
        f.graph.addPageToken(p.accessToken, p.id, p.name);
    AddPageDialog& dialog = f.open();
    QVERIFY(f.verify(u"USER-FOUR"_s));
    // The same row widgets are used through all the clicks, so picking must not rebuild the list.
    const QList<PagePickerRow*> rows = dialog.pickerRows();
    QCOMPARE(rows.size(), 4);

    // The button counts the picks; the card shows only a single one.
    const auto pick = [&](int row, const QString& buttonText) {
        QTest::mouseClick(rows.at(row), Qt::LeftButton);
        // Tests the text and the enabled state together, so one call covers a click and its effect
        // on the button.
        return dialog.addButton()->text() == buttonText && dialog.addButton()->isEnabled();
    };
    // The picked rows go from {3} to {0, 3}, {0, 2, 3}, {2, 3} and back to {0, 2, 3}, which gives
    // the counts 1, 2, 3, 2, 3. With one pick the button text has no number.
    QVERIFY(pick(3, u"Thêm Page"_s));
    QVERIFY(dialog.selectedPagePreview());
    QVERIFY(pick(0, u"Thêm 2 Page"_s));
    QVERIFY(!dialog.selectedPagePreview());
    QVERIFY(pick(2, u"Thêm 3 Page"_s));
    QVERIFY(pick(0, u"Thêm 2 Page"_s));
    QVERIFY(pick(0, u"Thêm 3 Page"_s));
    for (int i = 0; i < rows.size(); ++i) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(rows.at(i));
        QVERIFY(accessible->state().checkable);
        // Row 1 is the one never clicked. The state flag is a bit field, so it is turned into a
        // bool for the comparison.
        QCOMPARE(bool(accessible->state().checked), i != 1);
    }
    // In the list's order, whatever the order of the clicks.
    QStringList picked;
    for (const AddPageDialog::ResolvedPage& p : dialog.selectedResolvedPages())
        picked << p.id;
    QCOMPARE(picked, (QStringList { u"2101"_s, u"2103"_s, u"2104"_s }));

    QTest::mouseClick(dialog.addButton(), Qt::LeftButton);
    QTRY_VERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    const QList<PageConfig> stored = f.base.store->pages(f.account.id);
    QStringList storedIds;
    for (const PageConfig& p : stored) {
        storedIds << p.pageId;
        // Ties each stored id to its own token, so tokens swapped between Pages would be noticed.
        QCOMPARE(StoredSecrets::token(*f.base.store, p), u"PAGE-"_s + p.pageId);
    }
    QCOMPARE(storedIds, picked);
    QCOMPARE(
        f.tokensSentTo(u"/v25.0/me"_s), (QStringList { u"PAGE-2101"_s, u"PAGE-2103"_s, u"PAGE-2104"_s }));
    // After several were added, the first of them in list order becomes the selected Page.
    QCOMPARE(f.pages->selectedPage()->pageId, u"2101"_s);
}

// A Page already stored for this account shows up in the list but cannot be picked by mouse, by
// call, or by being the only result.
void TestAddPageDialog::pagesTheAccountHasAreMarkedAndNotPickable()
{
    DialogFixture f;
    // A name far wider than the dialog: it is elided, the mark stays in view.
    const QString longName = QString(u"Quán Cơm Bình Dân "_s).repeated(8);
    f.graph.addUserToken(u"USER-HAS"_s, u"900"_s, u"An"_s,
        { page(u"2201"_s, u"Một"_s, u"PAGE-2201"_s), page(u"2202"_s, longName, u"PAGE-2202"_s) });
    f.graph.addUserToken(u"USER-HAS-ONE"_s, u"900"_s, u"An"_s, { page(u"2202"_s, u"Hai"_s, u"PAGE-2202"_s) });
    // Another account's copy of a Page does not count.
    const Account other = AccountScreensFixture::makeAccount(u"Khác"_s);
    // Page 2202 belongs to the dialog's account and 2201 only to the other one, so just the second
    // row may be marked.
    StoredSecrets::savePages(*f.base.store,
        { AccountScreensFixture::makePage(f.account, u"2202"_s, u"Hai"_s, true, u"OLD"_s),
            AccountScreensFixture::makePage(other, u"2201"_s, u"Một"_s, true, u"OTHER"_s) });
    f.pages->loadPages(f.account.id);
    AddPageDialog& dialog = f.open();
    QVERIFY(f.verify(u"USER-HAS"_s));
    PagePickerRow* fresh = dialog.pickerRows().at(0);
    PagePickerRow* added = dialog.pickerRows().at(1);
    QVERIFY(!fresh->isAlreadyAdded() && !fresh->addedLabel()->isVisible());
    QVERIFY(added->isAlreadyAdded());
    QVERIFY(added->addedLabel()->isVisible());
    QCOMPARE(added->addedLabel()->text(), u"Đã thêm"_s);
    // Once the layouts have settled (the rows', then the scroll area's).
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The visible region equals the whole label only when nothing clips it, which is the point of
    // the overlong name beside it.
    QCOMPARE(added->addedLabel()->visibleRegion().boundingRect(), added->addedLabel()->rect());
    // The label still returns the full name, because the shortening happens in the painting and
    // not in the text. The tooltip gives the user the same full name.
    QCOMPARE(added->findChild<QLabel*>()->text(), longName);
    QCOMPARE(added->toolTip(), longName);
    QCOMPARE(QAccessible::queryAccessibleInterface(added)->text(QAccessible::Description), u"Đã thêm"_s);
    QVERIFY(QAccessible::queryAccessibleInterface(added)->state().disabled);

    // Neither a click nor the dialog's own call picks it.
    QTest::mouseClick(added, Qt::LeftButton);
    // Picking has to be refused in selectResolvedPage itself and not only in the row's mouse
    // handling.
    dialog.selectResolvedPage(added->page());
    QVERIFY(!added->isSelected());
    QVERIFY(dialog.selectedResolvedPages().isEmpty());
    QVERIFY(!dialog.addButton()->isEnabled());

    // The only Page of a token, when the account has it, is not picked at once either.
    QVERIFY(f.verify(u"USER-HAS-ONE"_s));
    QCOMPARE(dialog.pickerRows().size(), 1);
    QVERIFY(dialog.pickerRows().first()->isAlreadyAdded());
    QVERIFY(!dialog.selectedResolvedPage());
    QVERIFY(!dialog.selectedPagePreview());
    QVERIFY(!dialog.addButton()->isEnabled());
    // The add button is disabled, so Return must neither close the dialog nor start an add.
    QTest::keyClick(&dialog, Qt::Key_Return);
    QVERIFY(dialog.isVisible());
    QCOMPARE(f.base.store->pages(f.account.id).size(), 1);
    // An add would have asked /me for the Page token, so an empty log proves that none was tried.
    QVERIFY(f.graph.requestsTo(u"/v25.0/me"_s).isEmpty());
}

// One bad token among eight must not stop the rest. The first press stores seven and reports the
// eighth by name; the second press, with a working token, adds that one and closes the dialog.
void TestAddPageDialog::aFailureAmongSeveralKeepsTheOthersAndNamesIt()
{
    DialogFixture f;
    // Eight Pages, more than the dialog shows at once; the second one's token has expired.
    const QStringList names { u"Một"_s, u"Hai"_s, u"Ba"_s, u"Bốn"_s, u"Năm"_s, u"Sáu"_s, u"Bảy"_s, u"Tám"_s };
    QList<FakeGraphServer::Page> managed;
    QStringList ids;
    for (int i = 0; i < names.size(); ++i) {
        // Gives the ids 2301 to 2308; the second, at index 1, is 2302.
        const QString id = QString::number(2301 + i);
        managed << page(id, names.at(i), u"PAGE-"_s + id);
        ids << id;
        f.graph.addPageToken(u"PAGE-"_s + id, id, names.at(i));
    }
    // Comes after the loop because it replaces the valid entry that the loop made for the same
    // token.
    f.graph.addExpiredToken(u"PAGE-2302"_s);
    f.graph.addUserToken(u"USER-MIXED"_s, u"900"_s, u"An"_s, managed);
    AddPageDialog& dialog = f.open();
    QVERIFY(f.verify(u"USER-MIXED"_s));
    for (PagePickerRow* row : dialog.pickerRows())
        QTest::mouseClick(row, Qt::LeftButton);
    QCOMPARE(dialog.addButton()->text(), u"Thêm 8 Page"_s);
    // Scrolled down to the last row, as after picking it.
    QScrollBar* scrollBar = dialog.findChild<QScrollArea*>()->verticalScrollBar();
    // The range stays 0 until the layout has made the content taller than the view, so scrolling
    // has to wait for it.
    QTRY_VERIFY(scrollBar->maximum() > 0);
    // Starting at the bottom puts the error box out of view, so the visibility check below can
    // only pass if the dialog scrolls back by itself.
    scrollBar->setValue(scrollBar->maximum());

    QTest::mouseClick(dialog.addButton(), Qt::LeftButton);
    // While the Pages are added, the button waits.
    QVERIFY(!dialog.addButton()->isEnabled());
    // The error appears only after the whole batch is done, so waiting for both conditions avoids
    // reading a state halfway through.
    QTRY_VERIFY(!f.pages->isVerifying() && f.pages->verifyError());
    const QString message = u"Không thêm được Page \"Hai\": Token của trang đã hết hạn hoặc bị thu hồi. "
                            u"Hãy thêm lại trang với token mới."_s;
    QCOMPARE(*f.pages->verifyError(), message);
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.errorBox()->isVisible());
    QCOMPARE(dialog.errorLabel()->text(), message);
    // Scrolled up to the message, all of it in view.
    QCOMPARE(dialog.errorBox()->visibleRegion().boundingRect(), dialog.errorBox()->rect());
    // The others are stored and shown as added; the failed one stays picked for another try.
    const auto storedIds = [&f] {
        // Reads the store afresh on each call, as it is compared once after the partial add and
        // once after the second press.
        QStringList stored;
        for (const PageConfig& p : f.base.store->pages(f.account.id))
            stored << p.pageId;
        return stored;
    };
    // The ids expected after the first press: all eight without 2302, in list order.
    QStringList added = ids;
    added.removeOne(u"2302"_s);
    QCOMPARE(storedIds(), added);
    QCOMPARE(f.pages->selectedPage()->pageId, u"2301"_s);
    const QList<PagePickerRow*> rows = dialog.pickerRows();
    // Compares against row 1 by pointer, which also shows that the rows survive the add and are
    // only marked anew.
    for (PagePickerRow* row : rows)
        QCOMPARE(row->isAlreadyAdded(), row != rows.at(1));
    QVERIFY(rows.at(1)->isSelected());
    QCOMPARE(dialog.selectedResolvedPage()->id, u"2302"_s);
    // One pick is left, so the text returns to the form without a number.
    QCOMPARE(dialog.addButton()->text(), u"Thêm Page"_s);
    QVERIFY(dialog.addButton()->isEnabled());

    // With a working token the same press adds the rest and closes.
    f.graph.addPageToken(u"PAGE-2302"_s, u"2302"_s, u"Hai"_s);
    QTest::mouseClick(dialog.addButton(), Qt::LeftButton);
    QTRY_VERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // 2302 comes last because it was stored by the second press, after the other seven.
    QCOMPARE(storedIds(), added + QStringList { u"2302"_s });
    // A Page stored by the first press is not checked again by the second, so its token appears
    // once in the log.
    QCOMPARE(f.tokensSentTo(u"/v25.0/me"_s).count(u"PAGE-2301"_s), 1);
}

// Uses the keyboard alone for picking. Row 1 belongs to a Page that the account already has, so
// Tab goes from row 0 straight to row 2.
void TestAddPageDialog::keyboardTogglesTheFocusedRow()
{
    DialogFixture f;
    f.graph.addUserToken(u"USER-KEYS"_s, u"900"_s, u"An"_s,
        { page(u"2401"_s, u"Một"_s, u"PAGE-2401"_s), page(u"2402"_s, u"Hai"_s, u"PAGE-2402"_s),
            page(u"2403"_s, u"Ba"_s, u"PAGE-2403"_s) });
    f.graph.addPageToken(u"PAGE-2401"_s, u"2401"_s, u"Một"_s);
    f.graph.addPageToken(u"PAGE-2403"_s, u"2403"_s, u"Ba"_s);
    StoredSecrets::savePages(
        *f.base.store, { AccountScreensFixture::makePage(f.account, u"2402"_s, u"Hai"_s, true, u"OLD"_s) });
    f.pages->loadPages(f.account.id);
    AddPageDialog& dialog = f.make();
    QVERIFY(DialogSteps::openAndWait(dialog));
    // Without an active window there is no focus widget, and the key presses below would have no
    // target.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QVERIFY(f.verify(u"USER-KEYS"_s));
    const QList<PagePickerRow*> rows = dialog.pickerRows();
    // Looks up the focus widget for each press, so the key goes where the previous one moved the
    // focus.
    const auto press = [](Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); };

    // Tab from the verify button reaches the first row.
    dialog.verifyButton()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), rows.at(0));
    press(Qt::Key_Space);
    QVERIFY(rows.at(0)->isSelected());
    // Return toggles the row, it does not press "Thêm Page".
    press(Qt::Key_Return);
    // Space picked the row and Return takes it out again; the Enter key of the number pad then
    // picks it once more.
    QVERIFY(!rows.at(0)->isSelected());
    QVERIFY(dialog.isVisible());
    press(Qt::Key_Enter);
    QVERIFY(rows.at(0)->isSelected());
    // The row of a Page the account has is passed over.
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), rows.at(2));
    press(Qt::Key_Space);
    // Rows 0 and 2 are now picked, which makes two.
    QCOMPARE(dialog.addButton()->text(), u"Thêm 2 Page"_s);
    QVERIFY(QAccessible::queryAccessibleInterface(rows.at(2))->state().checked);
    QVERIFY(f.base.store->pages(f.account.id).size() == 1);

    // On to the add button; Return there adds both.
    for (int tabs = 0; tabs < 10 && QApplication::focusWidget() != dialog.addButton(); ++tabs)
        press(Qt::Key_Tab);
    // The loop above stops after ten steps, so a broken tab order fails here instead of running
    // forever.
    QCOMPARE(QApplication::focusWidget(), dialog.addButton());
    press(Qt::Key_Return);
    QTRY_VERIFY(!dialog.isVisible());
    // The Page that was there from the start plus the two picked ones.
    QCOMPARE(f.base.store->pages(f.account.id).size(), 3);
}

// Blanks around a pasted token are removed when it is sent and when it is stored, but not in the
// editor.
void TestAddPageDialog::tokenWithBlanksAndLineBreakIsVerifiedAndStoredTrimmed()
{
    DialogFixture f;
    f.graph.addPageToken(u"PAGE-5001"_s, u"5001"_s, u"Bánh Mì"_s);
    AddPageDialog& dialog = f.open();
    QVERIFY(f.verify(u"  \tPAGE-5001  \n"_s));
    QCOMPARE(dialog.tokenType(), AddPageDialog::TokenType::pageToken);
    // The trimmed token must reach both questions, so each log is compared in full.
    QCOMPARE(f.tokensSentTo(u"/v25.0/me/accounts"_s), QStringList { u"PAGE-5001"_s });
    QCOMPARE(f.tokensSentTo(u"/v25.0/me"_s), QStringList { u"PAGE-5001"_s });
    // The editor keeps what was pasted.
    QCOMPARE(dialog.token(), u"  \tPAGE-5001  \n"_s);

    QTest::mouseClick(dialog.addButton(), Qt::LeftButton);
    QTRY_VERIFY(!dialog.isVisible());
    QCOMPARE(StoredSecrets::token(*f.base.store, f.base.store->pages(f.account.id).first()), u"PAGE-5001"_s);
}

// For a Page token, adding uses the text in the editor at that moment and not the token that was
// checked. Here 6001 was checked and 6002 is stored, so the record must follow the later token in
// both token and id.
void TestAddPageDialog::pageTokenStateSendsTheEditorsCurrentText()
{
    DialogFixture f;
    f.graph.addPageToken(u"PAGE-6001"_s, u"6001"_s, u"Một"_s);
    f.graph.addPageToken(u"PAGE-6002"_s, u"6002"_s, u"Hai"_s);
    AddPageDialog& dialog = f.open();
    QVERIFY(f.verify(u"PAGE-6001"_s));
    // Editing the text does not reset the check's result.
    dialog.tokenEditor()->setPlainText(u"PAGE-6002\n"_s);
    QCOMPARE(dialog.tokenType(), AddPageDialog::TokenType::pageToken);
    QCOMPARE(dialog.directPageInfo()->id, u"6001"_s);
    QTest::mouseClick(dialog.addButton(), Qt::LeftButton);
    QTRY_VERIFY(!dialog.isVisible());
    QCOMPARE(StoredSecrets::token(*f.base.store, f.base.store->pages(f.account.id).first()), u"PAGE-6002"_s);
    QCOMPARE(f.base.store->pages(f.account.id).first().pageId, u"6002"_s);
}

// Starts a second check while a list, a pick and a preview from the first are showing, and
// requires all of them to be gone before the server answers.
void TestAddPageDialog::aSecondCheckClearsTheFirstResult()
{
    DialogFixture f;
    f.graph.addUserToken(u"USER-TWO"_s, u"900"_s, u"An"_s,
        { page(u"7001"_s, u"Một"_s, u"PAGE-7001"_s), page(u"7002"_s, u"Hai"_s, u"PAGE-7002"_s) });
    f.graph.addPageToken(u"PAGE-7003"_s, u"7003"_s, u"Ba"_s);
    AddPageDialog& dialog = f.open();
    QVERIFY(f.verify(u"USER-TWO"_s));
    QTest::mouseClick(dialog.pickerRows().at(0), Qt::LeftButton);
    QVERIFY(dialog.selectedPagePreview());

    // Holds each answer back long enough for the checks below to see the state between the click
    // and the result.
    f.graph.setDelay(std::chrono::milliseconds(300));
    dialog.tokenEditor()->setPlainText(u"PAGE-7003"_s);
    QTest::mouseClick(dialog.verifyButton(), Qt::LeftButton);
    // Cleared at once, before any answer; the button shows it is busy.
    QVERIFY(dialog.isVerifying());
    QVERIFY(!dialog.verifyButton()->isEnabled());
    QVERIFY(!dialog.addButton()->isEnabled());
    QCOMPARE(dialog.tokenType(), AddPageDialog::TokenType::unknown);
    QVERIFY(dialog.resolvedPages().isEmpty());
    QVERIFY(!dialog.selectedResolvedPage());
    QVERIFY(!dialog.directPageInfo());
    QVERIFY(!dialog.userTokenList()->isVisible());
    QVERIFY(!dialog.selectedPagePreview());
    QVERIFY(dialog.pickerRows().isEmpty());

    // The second result is of the other type, so anything left over from the User token would
    // stand out here.
    QTRY_VERIFY(!dialog.isVerifying());
    QCOMPARE(dialog.tokenType(), AddPageDialog::TokenType::pageToken);
    QCOMPARE(dialog.directPageInfo()->id, u"7003"_s);
    QVERIFY(dialog.verifyButton()->isEnabled());
}

void TestAddPageDialog::escapeAndCloseButtonCancel()
{
    DialogFixture f;
    f.graph.addPageToken(u"PAGE-8001"_s, u"8001"_s, u"Một"_s);
    AddPageDialog& dialog = f.open();
    QVERIFY(f.verify(u"PAGE-8001"_s));
    // The key goes to the editor, where the focus would be while typing, and must still reach the
    // dialog.
    QTest::keyClick(dialog.tokenEditor(), Qt::Key_Escape);
    // Cancelling asks the server nothing, so the dialog is hidden as soon as the key press
    // returns.
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));

    // Opening again destroys the first dialog, so its reference is not used after this line.
    AddPageDialog& second = f.open();
    QVERIFY(!second.closeButton()->accessibleName().isEmpty());
    QTest::mouseClick(second.closeButton(), Qt::LeftButton);
    QVERIFY(!second.isVisible());
    // The first dialog had a valid token ready to add; cancelling must not store it.
    QVERIFY(f.base.store->pages(f.account.id).isEmpty());
}

// Tests the avatar on its own: the letter and corner radius of the tile, and the three ways in
// which a fetch can end.
void TestAddPageDialog::initialTileStandsInForMissingPictures()
{
    DialogFixture f;
    // No fetch and no name: the letter falls back to P and the avatar never counts as loading.
    RemoteAvatar unnamed({}, QString(), 36, *f.base.theme);
    QCOMPARE(unnamed.initial(), u"P"_s);
    QVERIFY(!unnamed.showsPicture());
    QVERIFY(!unnamed.isLoading());
    QCOMPARE(unnamed.cornerRadius(), 6);
    // The letter is the first of the name in upper case with its accent kept. The radius follows
    // the size: 36 gives 6 and 44 gives 8.
    RemoteAvatar large({}, u"ánh"_s, 44, *f.base.theme);
    QCOMPARE(large.initial(), u"Á"_s);
    QCOMPARE(large.cornerRadius(), 8);

    // Bytes that are no picture, or a fetch that fails, keep the tile; a picture shows.
    f.graph.addPageToken(u"PAGE-9001"_s, u"9001"_s, u"Hai"_s);
    // This fetch succeeds but its bytes cannot be decoded, which separates it from the request
    // refused for an unknown token.
    f.graph.setPicture(u"9002"_s, "not a picture");
    // The clients are declared before the avatars, so they outlive the fetches that refer to them.
    MetaGraphClient client(u"PAGE-9001"_s);
    MetaGraphClient unknown(u"NOT-A-TOKEN"_s);
    const auto fetch = [](MetaGraphClient& from, const QString& id) -> RemoteAvatar::PictureFetch {
        // Holds the client by reference and the id by value, since the id argument is gone by the
        // time the avatar runs the fetch.
        return [&from, id] { return from.fetchCustomerAvatarData(id); };
    };
    RemoteAvatar loaded(fetch(client, u"9001"_s), u"Hai"_s, 36, *f.base.theme);
    RemoteAvatar undecodable(fetch(client, u"9002"_s), u"Ba"_s, 36, *f.base.theme);
    RemoteAvatar refused(fetch(unknown, u"9001"_s), u"Bốn"_s, 36, *f.base.theme);
    for (RemoteAvatar* avatar : { &loaded, &undecodable, &refused })
        QVERIFY(avatar->isLoading() && !avatar->showsPicture());
    QTRY_VERIFY(!loaded.isLoading() && !undecodable.isLoading() && !refused.isLoading());
    QVERIFY(loaded.showsPicture());
    QVERIFY(!undecodable.showsPicture());
    QVERIFY(!refused.showsPicture());
    // Proves that the bytes for 9002 were really delivered, so the tile is there because decoding
    // failed.
    QCOMPARE(f.graph.requestsTo(u"/content/9002.jpg"_s).size(), 1);
}

void TestAddPageDialog::picturesComeThroughTheAccountsProxy_data()
{
    QTest::addColumn<bool>("userToken");
    QTest::newRow("Pages of a User token") << true;
    QTest::newRow("a Page token") << false;
}

// Checks that loading pictures does not go round the account's proxy. The address in an answer
// only tells that a picture exists; the request itself is built from the Page id and the token
// being checked.
void TestAddPageDialog::picturesComeThroughTheAccountsProxy()
{
    QFETCH(bool, userToken);
    RecordingProxy proxy;
    DialogFixture f(proxy.port());
    // Picture addresses as the answers give them: one of another host, one with a token in it.
    // Neither is ever loaded; the pictures come by Page id through the account's client.
    const QString cdnAddress = f.graph.baseUrl() + u"/content/cdn-1001.jpg"_s;
    // Carries another token than the checked one, so a request made from this address can be told
    // apart in the log.
    const QString tokenAddress = f.graph.baseUrl() + u"/v25.0/1002/picture?access_token=PAGE-1002"_s;
    QString token;
    QStringList withPicture;
    if (userToken) {
        token = u"USER-PROXIED"_s;
        f.graph.addUserToken(token, u"900"_s, u"An"_s,
            { page(u"1001"_s, u"Một"_s, u"PAGE-1001"_s, cdnAddress),
                page(u"1002"_s, u"Hai"_s, u"PAGE-1002"_s, tokenAddress),
                page(u"1003"_s, u"Ba"_s, u"PAGE-1003"_s) });
        // The ids that were answered with a picture address; 1003 has none and must not be asked
        // for.
        withPicture = QStringList { u"1001"_s, u"1002"_s };
    } else {
        token = u"PAGE-PROXIED"_s;
        f.graph.addPageToken(token, u"1001"_s, u"Một"_s, cdnAddress);
        withPicture = QStringList { u"1001"_s };
    }
    AddPageDialog& dialog = f.open();
    QVERIFY(f.verify(token));
    if (userToken) {
        QCOMPARE(dialog.pickerRows().size(), 3);
        // With three Pages nothing is picked at once, so a click is needed before there is a
        // preview card.
        QTest::mouseClick(dialog.pickerRows().at(0), Qt::LeftButton);
    }
    QWidget* preview = userToken ? dialog.selectedPagePreview() : dialog.pageTokenPreview();
    QVERIFY(previewAvatar(preview));
    const QList<RemoteAvatar*> avatars = f.avatars();
    // Three rows and one preview for the User token, the preview alone for the Page token.
    QCOMPARE(avatars.size(), userToken ? 4 : 1);
    QTRY_VERIFY(
        std::none_of(avatars.cbegin(), avatars.cend(), [](RemoteAvatar* a) { return a->isLoading(); }));

    QVERIFY(previewAvatar(preview)->showsPicture());
    if (userToken) {
        QVERIFY(dialog.pickerRows().at(0)->avatar()->showsPicture());
        QVERIFY(dialog.pickerRows().at(1)->avatar()->showsPicture());
        // No picture in the answer: the tile, and nothing asked for it.
        QVERIFY(!dialog.pickerRows().at(2)->avatar()->showsPicture());
        QVERIFY(f.graph.requestsTo(u"/v25.0/1003/picture"_s).isEmpty());
    }
    // Asked by Page id with the checked token, never at the answers' addresses.
    for (const QString& id : std::as_const(withPicture))
        QVERIFY(f.tokensSentTo(u"/v25.0/"_s + id + u"/picture"_s).contains(token));
    QVERIFY(f.graph.requestsTo(u"/content/cdn-1001.jpg"_s).isEmpty());
    // The token from the answer's address never appears, although the picture of 1002 was fetched
    // by its id.
    QVERIFY(f.tokensSentTo(u"/v25.0/1002/picture"_s).count(u"PAGE-1002"_s) == 0);
    // Every request, the check's and the pictures' with their redirects, came through the proxy.
    const QList<FakeGraphServer::Request> received = f.graph.requests();
    QVERIFY(!received.isEmpty());
    for (const FakeGraphServer::Request& request : received)
        QVERIFY2(request.header("Via") == RecordingProxy::viaValue, qPrintable(request.path));
    // Equal counts leave no request that the proxy saw and the server did not, or the other way
    // round.
    QCOMPARE(proxy.requestLines().size(), received.size());
    // A request through an HTTP proxy names the full address and not just the path, so the
    // expected line starts with the server's base address.
    const QString pictureLine
        = u"GET "_s + f.graph.baseUrl() + u"/v25.0/"_s + withPicture.first() + u"/picture?"_s;
    QVERIFY(std::any_of(proxy.requestLines().cbegin(), proxy.requestLines().cend(),
        [&](const QString& line) { return line.startsWith(pictureLine); }));
}

// Destroys the dialog while two picture requests are unanswered and checks that their connections
// are dropped.
void TestAddPageDialog::closingWhilePicturesLoadAbortsThem()
{
    DialogFixture f;
    f.graph.addUserToken(u"USER-SLOW"_s, u"900"_s, u"An"_s,
        { page(u"1101"_s, u"Một"_s, u"PAGE-1101"_s, f.graph.pictureURL(u"1101"_s)) });
    // With answers held, the test decides when the check ends and can keep the pictures waiting.
    f.graph.setHoldAnswers(true);
    AddPageDialog& dialog = f.open();
    f.startVerifying(u"USER-SLOW"_s);
    // The request must have arrived before the release, or there would be no held answer to let
    // go.
    QTRY_COMPARE(f.graph.requestsTo(u"/v25.0/me/accounts"_s).size(), 1);
    f.graph.releaseHeldAnswers();
    QTRY_VERIFY(!dialog.isVerifying());
    // The row and the preview of the one Page both wait for its picture.
    QTRY_COMPARE(f.graph.requestsTo(u"/v25.0/1101/picture"_s).size(), 2);
    // The release let only the waiting answer through; the picture requests that came after it are
    // held again.
    QVERIFY(dialog.pickerRows().first()->avatar()->isLoading());

    // Starts counting just before the dialog goes, when both picture requests are known to be
    // open.
    QSignalSpy closed(&f.graph, &FakeGraphServer::connectionClosed);
    dialog.close();
    // The dialog is deleted here and not merely closed, so its reference is dead from this line
    // on.
    f.dialog.reset();
    // The dialog's client went with it and dropped its connections; nothing it started is left
    // to touch the deleted widgets.
    const auto closedPictureConnections = [&closed] {
        return int(std::count_if(closed.cbegin(), closed.cend(), [](const QList<QVariant>& arguments) {
            // Counts only picture connections, because the connection of the earlier check may
            // close as well.
            return arguments.first().toString() == u"/v25.0/1101/picture"_s;
        }));
    };
    // One connection for the row and one for the preview.
    QTRY_COMPARE(closedPictureConnections(), 2);
    // Lets the held answers go after the widgets are deleted, so a late callback into them would
    // show up now.
    f.graph.releaseHeldAnswers();
    QVERIFY(f.graph.roundTrip());
}

// Runs once for each text of the shared table, used as the name of the only Page, so that the row
// and the preview both appear after one check.
void TestAddPageDialog::pageNamesShowAsText()
{
    QFETCH(QString, text);
    DialogFixture f;
    f.graph.addUserToken(u"USER-ONE"_s, u"900"_s, u"Nguyễn An"_s, { page(u"1001"_s, text, u"PAGE-1001"_s) });
    AddPageDialog& dialog = f.open();
    QVERIFY(f.verify(u"USER-ONE"_s));
    QCOMPARE(dialog.pickerRows().size(), 1);

    // The row in the list: the name, then the id (and the hidden "Đã thêm").
    QList<QLabel*> rowLabels = dialog.pickerRows().first()->findChildren<QLabel*>();
    // Takes out the mark for added Pages, so that only the name and the id are left to compare in
    // order.
    QVERIFY(rowLabels.removeOne(dialog.pickerRows().first()->addedLabel()));
    QCOMPARE(rowLabels.size(), 2);
    QCOMPARE(rowLabels.at(0)->text(), text);
    QCOMPARE(rowLabels.at(1)->text(), u"ID: 1001"_s);
    // The preview of the picked Page.
    QVERIFY(dialog.selectedPagePreview());
    auto* previewName = dialog.selectedPagePreview()->findChild<QLabel*>(u"previewName"_s);
    auto* previewId = dialog.selectedPagePreview()->findChild<QLabel*>(u"previewId"_s);
    QVERIFY(previewName && previewId);
    QCOMPARE(previewName->text(), text);
    // With the automatic format a QLabel would render text that looks like markup; plain text
    // shows the characters as they are.
    for (QLabel* label : rowLabels + QList<QLabel*> { previewName, previewId })
        QCOMPARE(label->textFormat(), Qt::PlainText);
}

// The class with Q_OBJECT is defined in this source file, so the code that moc generates for it is
// included below, where the class is already known.
QTEST_MAIN(TestAddPageDialog)
#include "tst_addpagedialog.moc"
