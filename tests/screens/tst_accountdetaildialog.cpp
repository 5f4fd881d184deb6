/*
 * Drives the account dialog the way a user would, with real clicks and key presses, and checks
 * both what it shows and what it hands to its save callback. makeDialog() wires that callback to a
 * list of Saved records, so each test reads the outcome of a save from the list and finds it empty
 * after a cancel. The dialog is opened either with Mode::add() or with Mode::edit(account), and in
 * edit mode the password comes later through setStoredPassword(). Tests keep no state between
 * them: each builds its own list first and its dialogs after it.
 */
#include "AccountScreensFixture.h"
#include "OutsideText.h"
#include "diagnostics/DeviceIdentity.h"
#include "screens/AccountDetailDialog.h"
#include "screens/ToggleSwitch.h"
#include "support/DialogSteps.h"
#include "support/TestEnvironment.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QParallelAnimationGroup>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace AccountScreensTest;
using namespace DialogSteps;

namespace {
// One call of the save callback. makeDialog() fills it by position, so the fields must stay in the
// order of the callback's arguments; swapping two strings such as name and host would still
// compile and record them wrongly.
struct Saved
{
    QString name;
    QString host;
    // No test expects -999, so a port that was never recorded can't pass for a reported 0, which
    // is the value for empty or unreadable port text.
    qint64 port = -999;
    QString username;
    // Three outcomes are kept apart: nullopt when the user left the stored password alone, an
    // empty string, and typed text. A plain QString would merge the first two.
    std::optional<QString> password;
    bool enabled = false;
    bool ownSession = false;
};

// A dialog whose saves land in `saves`.
std::unique_ptr<AccountDetailDialog> makeDialog(AccountDetailDialog::Mode mode, QList<Saved>& saves)
{
    // The lambda holds `saves` by reference, so the list must outlive the dialog. The tests
    // declare the list first, which makes it the last to be destroyed.
    return std::make_unique<AccountDetailDialog>(std::move(mode),
        [&saves](const QString& name, const QString& host, qint64 port, const QString& user,
            const std::optional<QString>& password, bool enabled, bool ownSession) {
            saves.append({ name, host, port, user, password, enabled, ownSession });
        });
}
} // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot named X_data
// first to supply the rows for X. A new test must be declared under Q_SLOTS, or it won't run.
// There are no data members, so one test can't leave anything behind for the next.
class TestAccountDetailDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once, before the first test function, when QTEST_MAIN has already created
    // the application object.
    void initTestCase() { TestEnvironment::setUpApplication(); }

    void addModeOpensEmptyWithThisComputersIdentity();
    void portText_data();
    void portText();
    void nameRule_data();
    void nameRule();
    void typedNameIsReportedUntrimmed();
    void editModeFillsFromTheAccount();
    void storedPasswordNeverOverwritesTheUsersTyping_data();
    void storedPasswordNeverOverwritesTheUsersTyping();
    void proxyBlockShowsOnlyWhileTheSwitchIsOn();
    void sessionSwitchShowsAndSavesTheOwnSession_data();
    void sessionSwitchShowsAndSavesTheOwnSession();
    void valuesTypedWhileOnAreReportedAfterSwitchingOff();
    void escapeCancelsAndReturnSaves();
    // The rows come from a shared helper, which has to provide a QString column called "text"
    // because storedTextsShowAsText() fetches it by that name.
    void storedTextsShowAsText_data() { OutsideText::hostileRows(); }
    void storedTextsShowAsText();
};

// Fixes the starting state of add mode: texts, placeholders, size, an unusable Save button, a
// hidden proxy block and the identity of the computer the test runs on.
void TestAccountDetailDialog::addModeOpensEmptyWithThisComputersIdentity()
{
    QList<Saved> saves;
    auto dialog = makeDialog(AccountDetailDialog::Mode::add(), saves);
    // The window has to be open before the visibility checks below: a child of a hidden window
    // reports isVisible() false whatever its own state, so the proxy block check would prove
    // nothing.
    QVERIFY(openAndWait(*dialog));
    QCOMPARE(dialog->size(), QSize(420, 460));
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->titleLabel()->text(), u"Thêm tài khoản mới"_s);
    QCOMPARE(dialog->saveButton()->text(), u"Thêm tài khoản"_s);
    QCOMPARE(dialog->cancelButton()->text(), u"Hủy"_s);
    QVERIFY(dialog->saveButton()->isDefault());
    // Save is the default button and yet disabled, because the name is still empty and an empty
    // name can't be saved.
    QVERIFY(!dialog->saveButton()->isEnabled());
    for (QLineEdit* field : { dialog->nameField(), dialog->hostField(), dialog->portField(),
             dialog->usernameField(), dialog->passwordField() })
        QVERIFY(field->text().isEmpty());
    QCOMPARE(dialog->nameField()->placeholderText(), u"Ví dụ: Tài khoản chính"_s);
    QCOMPARE(dialog->hostField()->placeholderText(), u"Host (IP hoặc domain)"_s);
    QCOMPARE(dialog->portField()->placeholderText(), u"Port"_s);
    QCOMPARE(dialog->usernameField()->placeholderText(), u"Username (tùy chọn)"_s);
    QCOMPARE(dialog->passwordField()->placeholderText(), u"Password"_s);
    QCOMPARE(dialog->passwordField()->echoMode(), QLineEdit::Password);
    QVERIFY(!dialog->proxySwitch()->isChecked());
    QVERIFY(!dialog->proxyBlock()->isVisible());
    QCOMPARE(dialog->deviceIdLabel()->text(), machineIdentifier());
    QCOMPARE(dialog->deviceNameLabel()->text(), DeviceIdentity::computerName());
    QVERIFY(dialog->deviceIdLabel()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    QVERIFY(!dialog->closeButton()->accessibleName().isEmpty());
    // Opening and filling the dialog must not call the save callback by itself.
    QVERIFY(saves.isEmpty());
}

// The rule the rows describe: the whole text must be one decimal number in ASCII digits with at
// most one sign, and it must fit in 64 bits. Anything else gives 0; no part of the text is
// salvaged, so "80a" is 0 and not 80.
void TestAccountDetailDialog::portText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("port");
    QTest::newRow("8080") << u"8080"_s << qint64(8080);
    QTest::newRow("empty") << QString() << qint64(0);
    QTest::newRow("80a") << u"80a"_s << qint64(0);
    // Spaces are not trimmed on either side, so a number with a space before or after it counts as
    // unreadable and gives 0.
    QTest::newRow("leading space") << u" 8080"_s << qint64(0);
    QTest::newRow("trailing space") << u"8080 "_s << qint64(0);
    QTest::newRow("plus sign") << u"+8080"_s << qint64(8080);
    QTest::newRow("leading zeros") << u"0080"_s << qint64(80);
    QTest::newRow("minus one") << u"-1"_s << qint64(-1);
    QTest::newRow("lone minus") << u"-"_s << qint64(0);
    QTest::newRow("lone plus") << u"+"_s << qint64(0);
    QTest::newRow("two signs") << u"+-1"_s << qint64(0);
    // There is no check against the range of real port numbers: 70000 and -1 are passed on as
    // typed, and only text that isn't a 64-bit number falls back to 0.
    QTest::newRow("above port range") << u"70000"_s << qint64(70000);
    QTest::newRow("int64 max") << u"9223372036854775807"_s << std::numeric_limits<qint64>::max();
    QTest::newRow("int64 min") << u"-9223372036854775808"_s << std::numeric_limits<qint64>::min();
    // One more than the int64 maximum. It must give 0, neither wrapping round to a negative number
    // nor stopping at the maximum.
    QTest::newRow("beyond int64") << u"9223372036854775808"_s << qint64(0);
    // These characters are the digits 8 and 0 in another script. A parser that accepts any Unicode
    // digit would return 80 here, and the same goes for the fullwidth row below.
    QTest::newRow("arabic-indic digits") << u"\u0668\u0660"_s << qint64(0);
    QTest::newRow("fullwidth digits") << u"８０"_s << qint64(0);
    QTest::newRow("hex") << u"0x50"_s << qint64(0);
}

// Runs each row twice, once through the static parser and once through a full save, so that the
// dialog can't drift away from portFromText().
void TestAccountDetailDialog::portText()
{
    QFETCH(QString, text);
    QFETCH(qint64, port);
    QCOMPARE(AccountDetailDialog::portFromText(text), port);

    // The same through the dialog: what the save reports.
    QList<Saved> saves;
    auto dialog = makeDialog(AccountDetailDialog::Mode::add(), saves);
    dialog->open();
    typeText(dialog->nameField(), u"Shop"_s);
    // Puts the row's text in as a whole, without key events. The proxy switch is still off, so
    // this field is hidden, and its content must be reported all the same.
    dialog->portField()->setText(text);
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QCOMPARE(saves.size(), 1);
    QCOMPARE(saves.first().port, port);
}

// A name can be saved when it holds at least one character that is not a horizontal space. Tabs
// and the Unicode space characters don't count as text, but line breaks do.
void TestAccountDetailDialog::nameRule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("saveable");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("spaces") << u"   "_s << false;
    QTest::newRow("tab") << u"\t"_s << false;
    QTest::newRow("no-break space") << u"\u00A0"_s << false;
    QTest::newRow("ideographic space") << u"\u3000"_s << false;
    QTest::newRow("thin and em spaces") << u"\u2009\u2003"_s << false;
    QTest::newRow("letters between spaces") << u"  An  "_s << true;
    // The three line break rows rule out a plain trimmed().isEmpty() test. QString::trimmed()
    // strips line feeds, carriage returns and U+2028 as well, and would turn these names into
    // empty ones.
    QTest::newRow("line feed counts as text") << u"\n"_s << true;
    QTest::newRow("carriage return counts as text") << u" \r "_s << true;
    QTest::newRow("line separator counts as text") << u"\u2028"_s << true;
    QTest::newRow("Vietnamese") << u"Tài khoản chính"_s << true;
}

// Checks that the static rule, the state of the Save button and the effect of the Return key all
// agree for each name.
void TestAccountDetailDialog::nameRule()
{
    QFETCH(QString, name);
    QFETCH(bool, saveable);
    QCOMPARE(AccountDetailDialog::isSaveableName(name), saveable);

    QList<Saved> saves;
    auto dialog = makeDialog(AccountDetailDialog::Mode::add(), saves);
    dialog->open();
    dialog->nameField()->setText(name);
    QCOMPARE(dialog->saveButton()->isEnabled(), saveable);
    // Return is a second way to save besides the button, so it must obey the same rule: with an
    // unsaveable name it records nothing and leaves the dialog open.
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    QCOMPARE(saves.size(), saveable ? 1 : 0);
    QCOMPARE(dialog->isVisible(), !saveable);
}

// Blanks are only looked at to decide whether a name can be saved. They are never removed from
// what is reported.
void TestAccountDetailDialog::typedNameIsReportedUntrimmed()
{
    QList<Saved> saves;
    auto dialog = makeDialog(AccountDetailDialog::Mode::add(), saves);
    dialog->open();
    typeText(dialog->nameField(), u"   "_s);
    QVERIFY(!dialog->saveButton()->isEnabled());
    // Typing goes on after the three spaces already there, so the field now holds three spaces,
    // the word and two more spaces. Save becomes enabled at the first letter.
    typeText(dialog->nameField(), u"Ánh  "_s);
    QVERIFY(dialog->saveButton()->isEnabled());
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QCOMPARE(saves.size(), 1);
    QCOMPARE(saves.first().name, u"   Ánh  "_s);
    QCOMPARE(saves.first().host, QString());
    // The port field was never touched, and empty text is reported as 0.
    QCOMPARE(saves.first().port, 0);
    QCOMPARE(saves.first().enabled, false);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
}

// Follows an existing account through the dialog: fields filled on opening, password delivered
// afterwards, then a save without edits that must give back the same values.
void TestAccountDetailDialog::editModeFillsFromTheAccount()
{
    Account account = AccountScreensFixture::makeAccount(u"Shop Hoa"_s, false, u"localhost"_s, 0);
    account.proxyUsername = u"user"_s;
    // The password is set on the account, yet the field is expected to stay empty until
    // setStoredPassword() is called.
    account.proxyPassword = u"p@ss"_s;
    QList<Saved> saves;
    auto dialog = makeDialog(AccountDetailDialog::Mode::edit(account), saves);
    QVERIFY(openAndWait(*dialog));
    QCOMPARE(dialog->titleLabel()->text(), u"Chỉnh sửa tài khoản"_s);
    QCOMPARE(dialog->saveButton()->text(), u"Lưu thay đổi"_s);
    // Unlike add mode, Save is usable at once, since the account already brings a name.
    QVERIFY(dialog->saveButton()->isEnabled());
    QCOMPARE(dialog->nameField()->text(), u"Shop Hoa"_s);
    QCOMPARE(dialog->hostField()->text(), u"localhost"_s);
    QCOMPARE(dialog->portField()->text(), QString()); // port 0 shows empty
    QCOMPARE(dialog->usernameField()->text(), u"user"_s);
    // The stored password arrives from the keychain after the dialog is open.
    QVERIFY(dialog->isLoadingPassword());
    QCOMPARE(dialog->passwordField()->text(), QString());
    QCOMPARE(dialog->passwordField()->placeholderText(), u"Đang tải mật khẩu…"_s);
    dialog->setStoredPassword(u"p@ss"_s);
    QVERIFY(!dialog->isLoadingPassword());
    QCOMPARE(dialog->passwordField()->text(), u"p@ss"_s);
    QCOMPARE(dialog->passwordField()->placeholderText(), u"Password"_s);
    QVERIFY(!dialog->proxySwitch()->isChecked());
    QVERIFY(!dialog->proxyBlock()->isVisible());
    // The account's own device identity, not this computer's.
    QCOMPARE(dialog->deviceIdLabel()->text(), account.deviceId);
    QCOMPARE(dialog->deviceNameLabel()->text(), account.deviceName);

    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    QCOMPARE(saves.size(), 1);
    QCOMPARE(saves.first().name, u"Shop Hoa"_s);
    QCOMPARE(saves.first().host, u"localhost"_s);
    // The round trip for a missing port: 0 is shown as empty text, and empty text is read back as
    // 0.
    QCOMPARE(saves.first().port, 0);
    QCOMPARE(saves.first().username, u"user"_s);
    // Untouched: the stored password stays as it is.
    QCOMPARE(saves.first().password, std::nullopt);
    QCOMPARE(saves.first().enabled, false);

    // A negative stored port also shows empty; an account with the proxy on opens with the block shown.
    account.proxyPort = -5;
    account.proxyEnabled = true;
    // The second dialog shares the list with the first one, but nothing is saved from it.
    auto second = makeDialog(AccountDetailDialog::Mode::edit(account), saves);
    QVERIFY(openAndWait(*second));
    QCOMPARE(second->portField()->text(), QString());
    QVERIFY(second->proxySwitch()->isChecked());
    QVERIFY(second->proxyBlock()->isVisible());
    // A block squeezed to height 0 would still count as visible, so the height is checked too.
    QVERIFY(second->proxyBlock()->height() > 0);
}

// All four combinations of typing first and of a failing read. The saved value depends on typing
// alone: a failed read leaves it nullopt, just as a successful one does.
void TestAccountDetailDialog::storedPasswordNeverOverwritesTheUsersTyping_data()
{
    QTest::addColumn<bool>("typeFirst");
    QTest::addColumn<bool>("readFails");
    QTest::addColumn<std::optional<QString>>("saved");
    QTest::newRow("arrives, untouched") << false << false << std::optional<QString>();
    QTest::newRow("typed while loading") << true << false << std::optional<QString>(u"mới"_s);
    QTest::newRow("keyring locked, untouched") << false << true << std::optional<QString>();
    QTest::newRow("keyring locked, typed") << true << true << std::optional<QString>(u"mới"_s);
}

// The delivered password may fill the field but must not count as an edit. In the first row the
// field ends up showing the stored text while the save still reports nullopt, which means
// "unchanged".
void TestAccountDetailDialog::storedPasswordNeverOverwritesTheUsersTyping()
{
    QFETCH(bool, typeFirst);
    QFETCH(bool, readFails);
    QFETCH(std::optional<QString>, saved);
    Account account = AccountScreensFixture::makeAccount(u"Shop"_s, true, u"proxy.local"_s, 3128);
    QList<Saved> saves;
    auto dialog = makeDialog(AccountDetailDialog::Mode::edit(account), saves);
    QVERIFY(openAndWait(*dialog));
    // The typing happens before setStoredPassword(), so it falls into the time when the password
    // is still loading.
    if (typeFirst)
        typeText(dialog->passwordField(), u"mới"_s);
    const AppError locked { u"Keychain"_s, 2,
        u"Kho mật khẩu của hệ thống đang khóa. Hãy mở khóa rồi thử lại."_s };
    // Both branches are wrapped in Result<QString> because the conditional operator needs one
    // common type; std::unexpected and a string have none.
    dialog->setStoredPassword(
        readFails ? Result<QString>(std::unexpected(locked)) : Result<QString>(u"cũ"_s));
    // Typed text wins in both outcomes. Without it, a failed read leaves the field empty and a
    // successful one shows the stored text.
    QCOMPARE(dialog->passwordField()->text(), typeFirst ? u"mới"_s : readFails ? QString() : u"cũ"_s);
    // The note depends on the failed read only, so it appears even if the user has already typed a
    // password.
    QCOMPARE(dialog->passwordNote()->isVisible(), readFails);
    if (readFails)
        QVERIFY(dialog->passwordNote()->text().endsWith(locked.message));
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    QCOMPARE(saves.size(), 1);
    QCOMPARE(saves.first().password, saved);
}

// Walks the block through showing, its half-way and end states, and hiding, then switches it on
// once more from the keyboard.
void TestAccountDetailDialog::proxyBlockShowsOnlyWhileTheSwitchIsOn()
{
    QList<Saved> saves;
    auto dialog = makeDialog(AccountDetailDialog::Mode::add(), saves);
    QVERIFY(openAndWait(*dialog));
    QWidget* block = dialog->proxyBlock();
    QVERIFY(!block->isVisible());

    QTest::mouseClick(dialog->proxySwitch(), Qt::LeftButton);
    QVERIFY(dialog->proxySwitch()->isChecked());
    QVERIFY(block->isVisible());
    // It fades and slides in over 0.2 s: part-way it is neither empty nor whole. The test holds
    // the animation at that moment, then at its end, and lets the layout follow each time.
    auto* animation = dialog->findChild<QParallelAnimationGroup*>();
    QVERIFY(animation);
    QCOMPARE(animation->duration(), AccountDetailDialog::proxyAnimationMs);
    // pause() stops the clock from moving the animation on between checks; it needs a started
    // animation, so the click above must come first. A height change only posts a layout request,
    // which is delivered here at once. Without that, the geometry read afterwards could be that of
    // the step before.
    const auto seek = [animation](int ms) {
        animation->pause();
        animation->setCurrentTime(ms);
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    };
    // With a duration of 200 ms this holds the animation at 100 ms, where both opacity and height
    // must lie strictly between their two ends.
    seek(AccountDetailDialog::proxyAnimationMs / 2);
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(block->graphicsEffect());
    QVERIFY(fade);
    QVERIFY(fade->opacity() > 0 && fade->opacity() < 1);
    const int partHeight = block->height();
    QVERIFY(partHeight > 0);
    seek(AccountDetailDialog::proxyAnimationMs);
    // Reaching the full duration ends the animation even though it was paused, so the state is
    // Stopped and not Paused.
    QCOMPARE(animation->state(), QAbstractAnimation::Stopped);
    QCOMPARE(fade->opacity(), 1.0);
    // Two rows of fields, 8 apart.
    QVERIFY(block->height() > partHeight);
    // QRect::bottom() is the last row inside the rectangle, so a field 10 high at y 0 has bottom()
    // 9. Adding 1 gives the height, and the block must end exactly where its second row does.
    QCOMPARE(block->height(), dialog->usernameField()->geometry().bottom() + 1);
    QVERIFY(dialog->hostField()->isVisible());
    QCOMPARE(dialog->portField()->width(), 80);
    QVERIFY(dialog->hostField()->y() == dialog->portField()->y());
    QVERIFY(dialog->usernameField()->y() > dialog->hostField()->y());
    // An odd width can't be split into two equal halves, so the two fields may differ by one
    // pixel.
    QVERIFY(qAbs(dialog->usernameField()->width() - dialog->passwordField()->width()) <= 1);

    QTest::mouseClick(dialog->proxySwitch(), Qt::LeftButton);
    QVERIFY(!dialog->proxySwitch()->isChecked());
    QVERIFY(block->isVisible()); // still fading out
    // Hiding comes only at the end of the fade. QTRY_VERIFY keeps the event loop running while it
    // polls, which lets the animation finish.
    QTRY_VERIFY(!block->isVisible());

    // The switch works from the keyboard too.
    dialog->proxySwitch()->setFocus();
    QTest::keyClick(dialog->proxySwitch(), Qt::Key_Space);
    QVERIFY(dialog->proxySwitch()->isChecked());
    QTRY_VERIFY(block->isVisible());
}

// A new account starts with its own session switched on, while an existing one starts with its
// stored value. Each starting state is tested untouched and toggled once.
void TestAccountDetailDialog::sessionSwitchShowsAndSavesTheOwnSession_data()
{
    QTest::addColumn<int>("stored"); // -1: add mode, else the stored value
    QTest::addColumn<QString>("toggle"); // empty: untouched
    QTest::addColumn<bool>("expected");
    QTest::newRow("new account, untouched") << -1 << QString() << true;
    QTest::newRow("new account, clicked off") << -1 << u"click"_s << false;
    QTest::newRow("shared, untouched") << 0 << QString() << false;
    QTest::newRow("shared, space turns it on") << 0 << u"space"_s << true;
    QTest::newRow("own, untouched") << 1 << QString() << true;
    QTest::newRow("own, clicked off") << 1 << u"click"_s << false;
}

void TestAccountDetailDialog::sessionSwitchShowsAndSavesTheOwnSession()
{
    QFETCH(int, stored);
    QFETCH(QString, toggle);
    QFETCH(bool, expected);
    AccountDetailDialog::Mode mode = AccountDetailDialog::Mode::add();
    // For rows with -1 the add mode chosen above stays; 0 and 1 replace it with an account that
    // has the flag off or on.
    if (stored >= 0) {
        Account account = AccountScreensFixture::makeAccount(u"Shop"_s, false, QString(), 0);
        account.ownBrowserSession = stored == 1;
        mode = AccountDetailDialog::Mode::edit(account);
    }
    QList<Saved> saves;
    auto dialog = makeDialog(mode, saves);
    QVERIFY(openAndWait(*dialog));
    ToggleSwitch* toggleSwitch = dialog->sessionSwitch();
    QCOMPARE(dialog->sessionLabel()->text(), u"Phiên đăng nhập riêng"_s);
    QCOMPARE(dialog->sessionHint()->text(),
        u"Tài khoản có phiên đăng nhập Facebook riêng trong hộp thư. Bật cho tài khoản cũ thì cần đăng "
        u"nhập lại một lần."_s);
    QVERIFY(dialog->sessionHint()->isVisible());
    QCOMPARE(toggleSwitch->accessibleName(), u"Phiên đăng nhập riêng"_s);
    QCOMPARE(toggleSwitch->accessibleDescription(), dialog->sessionHint()->text());
    // Both -1 and 1 mean that the switch starts on; only a stored 0 starts it off.
    QCOMPARE(toggleSwitch->isChecked(), stored != 0);

    if (toggle == u"click"_s) {
        QTest::mouseClick(toggleSwitch, Qt::LeftButton);
    } else if (toggle == u"space"_s) {
        toggleSwitch->setFocus();
        QTest::keyClick(toggleSwitch, Qt::Key_Space);
    }
    QCOMPARE(toggleSwitch->isChecked(), expected);
    // The proxy switch is a separate control.
    QVERIFY(!dialog->proxySwitch()->isChecked());
    // A new account needs a name before Save is enabled. The edited one already has its name.
    if (stored < 0)
        typeText(dialog->nameField(), u"Shop"_s);
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QCOMPARE(saves.size(), 1);
    QCOMPARE(saves.first().ownSession, expected);
    // The proxy flag must stay false, which shows that the two neighbouring bool arguments of the
    // callback have not been mixed up.
    QCOMPARE(saves.first().enabled, false);
}

// Switching the proxy off hides the fields but does not clear them. The save reports the typed
// values together with enabled false, so the settings are still there when the proxy is switched
// on again.
void TestAccountDetailDialog::valuesTypedWhileOnAreReportedAfterSwitchingOff()
{
    QList<Saved> saves;
    auto dialog = makeDialog(AccountDetailDialog::Mode::add(), saves);
    dialog->open();
    typeText(dialog->nameField(), u"Shop"_s);
    QTest::mouseClick(dialog->proxySwitch(), Qt::LeftButton);
    typeText(dialog->hostField(), u"127.0.0.4"_s);
    typeText(dialog->portField(), u"+3128"_s);
    typeText(dialog->usernameField(), u"an"_s);
    typeText(dialog->passwordField(), u"bí mật"_s);
    QTest::mouseClick(dialog->proxySwitch(), Qt::LeftButton);
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QCOMPARE(saves.size(), 1);
    QCOMPARE(saves.first().host, u"127.0.0.4"_s);
    // The typed "+3128" goes through the same parsing as in portText(), which accepts one leading
    // plus sign.
    QCOMPARE(saves.first().port, 3128);
    QCOMPARE(saves.first().username, u"an"_s);
    QCOMPARE(saves.first().password, std::optional<QString>(u"bí mật"_s));
    QCOMPARE(saves.first().enabled, false);
}

// Tries Escape, the cancel button and the close button in turn, each with a saveable name so that
// an accidental save would show up, and then a save with Return.
void TestAccountDetailDialog::escapeCancelsAndReturnSaves()
{
    QList<Saved> saves;
    auto cancelled = makeDialog(AccountDetailDialog::Mode::add(), saves);
    cancelled->open();
    typeText(cancelled->nameField(), u"Shop"_s);
    QTest::keyClick(cancelled->nameField(), Qt::Key_Escape);
    QVERIFY(!cancelled->isVisible());
    QCOMPARE(cancelled->result(), int(QDialog::Rejected));
    QVERIFY(saves.isEmpty());

    auto viaButton = makeDialog(AccountDetailDialog::Mode::add(), saves);
    viaButton->open();
    typeText(viaButton->nameField(), u"Shop"_s);
    QTest::mouseClick(viaButton->cancelButton(), Qt::LeftButton);
    QVERIFY(!viaButton->isVisible());
    auto viaClose = makeDialog(AccountDetailDialog::Mode::add(), saves);
    viaClose->open();
    typeText(viaClose->nameField(), u"Shop"_s);
    QTest::mouseClick(viaClose->closeButton(), Qt::LeftButton);
    QVERIFY(!viaClose->isVisible());
    // Covers the last two dialogs at once, as all of them write to the same list.
    QVERIFY(saves.isEmpty());

    auto saved = makeDialog(AccountDetailDialog::Mode::add(), saves);
    saved->open();
    typeText(saved->nameField(), u"Shop"_s);
    // Return saves from any field, the password field and the switch included.
    QTest::mouseClick(saved->proxySwitch(), Qt::LeftButton);
    QTest::keyClick(saved->passwordField(), Qt::Key_Return);
    // A count of 1 also confirms that none of the three cancelled dialogs has added a record.
    QCOMPARE(saves.size(), 1);
    QCOMPARE(saves.first().name, u"Shop"_s);
    QCOMPARE(saves.first().enabled, true);
    QVERIFY(!saved->isVisible());
}

// Whatever text an account or an error message carries must appear character for character and
// must not be interpreted as markup.
void TestAccountDetailDialog::storedTextsShowAsText()
{
    QFETCH(QString, text);
    Account account = AccountScreensFixture::makeAccount(text);
    account.deviceId = text;
    account.deviceName = text;
    QList<Saved> saves;
    auto dialog = makeDialog(AccountDetailDialog::Mode::edit(account), saves);
    QVERIFY(openAndWait(*dialog));
    QCOMPARE(dialog->nameField()->text(), text);
    for (QLabel* label : { dialog->deviceIdLabel(), dialog->deviceNameLabel() }) {
        // QLabel::text() returns the string that was set even when the label renders it as rich
        // text, so comparing the text is not enough. The default AutoText format would render
        // anything that looks like markup.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), text);
    }
    dialog->setStoredPassword(std::unexpected(AppError { u"keychain"_s, 1, text }));
    QCOMPARE(dialog->passwordNote()->textFormat(), Qt::PlainText);
    // The note may begin with words of its own, so only its end is compared with the error
    // message.
    QVERIFY(dialog->passwordNote()->text().endsWith(text));
}

// The class is declared in this .cpp, so the moc output has to be included below it; the code that
// Q_OBJECT declares would otherwise be missing when linking.
QTEST_MAIN(TestAccountDetailDialog)
#include "tst_accountdetaildialog.moc"
