/*
 * Opens the account sheet in add and edit mode, operates it with clicks and keys, and compares
 * what it shows and reports with fixed expectations. Saves travel from the sheet through the
 * callback set up by makeSheet() into a list of Saved records, which stays empty when the sheet is
 * cancelled. In edit mode the stored password is a separate step: the sheet opens in a loading
 * state and waits for setStoredPassword(). The tests share no state, and each list is declared
 * ahead of the sheets that write to it.
 */
#include "AccountScreensFixture.h"

#include "diagnostics/DeviceIdentity.h"
#include "screens/AccountDetailSheet.h"
#include "screens/ToggleSwitch.h"
#include "support/TestEnvironment.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace AccountScreensTest;

namespace {
// What one save reported. The values are filled in by position from the callback's arguments, so
// both orders must be changed together.
struct Saved
{
    QString name;
    QString host;
    // A marker that no test expects. The value 0 would not do, because it is a genuine result for
    // an empty port field.
    qint64 port = -999;
    QString username;
    // nullopt says that the password was not edited. It differs from an empty string, which is a
    // value in its own right.
    std::optional<QString> password;
    bool enabled = false;
};

// A sheet whose saves land in `saves`.
std::unique_ptr<AccountDetailSheet> makeSheet(AccountDetailSheet::Mode mode, QList<Saved>& saves)
{
    // The callback writes through a reference to the caller's list, so a sheet must not outlive
    // that list.
    return std::make_unique<AccountDetailSheet>(std::move(mode),
        [&saves](const QString& name, const QString& host, qint64 port, const QString& user,
            const std::optional<QString>& password, bool enabled) {
            saves.append({ name, host, port, user, password, enabled });
        });
}
}

// Each private slot is a test, run in the order of declaration, and a slot ending in _data feeds
// rows to the test it is named after. The two names must match apart from that ending, or the test
// finds no rows to fetch.
class TestAccountDetailSheet : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs a single time ahead of all tests, so the setup is in place before the first sheet is
    // built.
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
    void valuesTypedWhileOnAreReportedAfterSwitchingOff();
    void escapeCancelsAndReturnSaves();
};

// Describes an untouched new sheet: empty fields with their placeholders, the proxy off, Save
// disabled for want of a name, and this machine's identity.
void TestAccountDetailSheet::addModeOpensEmptyWithThisComputersIdentity()
{
    QList<Saved> saves;
    auto sheet = makeSheet(AccountDetailSheet::Mode::add(), saves);
    sheet->open();
    // Waits until the window is really on screen. Before that, isVisible() on a child says nothing
    // about whether the child itself is hidden.
    QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
    QCOMPARE(sheet->size(), QSize(420, 460));
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    QCOMPARE(sheet->titleLabel()->text(), u"Thêm tài khoản mới"_s);
    QCOMPARE(sheet->saveButton()->text(), u"Thêm tài khoản"_s);
    QCOMPARE(sheet->cancelButton()->text(), u"Hủy"_s);
    QVERIFY(sheet->saveButton()->isDefault());
    QVERIFY(!sheet->saveButton()->isEnabled());
    for (QLineEdit* field : {sheet->nameField(), sheet->hostField(), sheet->portField(), sheet->usernameField(),
             sheet->passwordField()})
        QVERIFY(field->text().isEmpty());
    QCOMPARE(sheet->nameField()->placeholderText(), u"Ví dụ: Tài khoản chính"_s);
    QCOMPARE(sheet->hostField()->placeholderText(), u"Host (IP hoặc domain)"_s);
    QCOMPARE(sheet->portField()->placeholderText(), u"Port"_s);
    QCOMPARE(sheet->usernameField()->placeholderText(), u"Username (tùy chọn)"_s);
    QCOMPARE(sheet->passwordField()->placeholderText(), u"Password"_s);
    QCOMPARE(sheet->passwordField()->echoMode(), QLineEdit::Password);
    QVERIFY(!sheet->proxySwitch()->isChecked());
    QVERIFY(!sheet->proxyBlock()->isVisible());
    QCOMPARE(sheet->deviceIdLabel()->text(), machineIdentifier());
    QCOMPARE(sheet->deviceNameLabel()->text(), DeviceIdentity::computerName());
    QVERIFY(sheet->deviceIdLabel()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    QVERIFY(!sheet->closeButton()->accessibleName().isEmpty());
    // Nothing may be reported before the user saves.
    QVERIFY(saves.isEmpty());
}

// Text counts as a port only if all of it is a signed decimal number in ASCII digits that fits in
// 64 bits. Every other input gives 0, including partly numeric text such as "80a" and the hex form
// "0x50".
void TestAccountDetailSheet::portText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("port");
    QTest::newRow("8080") << u"8080"_s << qint64(8080);
    QTest::newRow("empty") << QString() << qint64(0);
    QTest::newRow("80a") << u"80a"_s << qint64(0);
    QTest::newRow("leading space") << u" 8080"_s << qint64(0);
    QTest::newRow("trailing space") << u"8080 "_s << qint64(0);
    QTest::newRow("plus sign") << u"+8080"_s << qint64(8080);
    // Leading zeros don't switch to octal: "0080" is read as decimal 80.
    QTest::newRow("leading zeros") << u"0080"_s << qint64(80);
    QTest::newRow("minus one") << u"-1"_s << qint64(-1);
    QTest::newRow("lone minus") << u"-"_s << qint64(0);
    QTest::newRow("lone plus") << u"+"_s << qint64(0);
    QTest::newRow("two signs") << u"+-1"_s << qint64(0);
    // Readable numbers are passed on without a range check, so 70000 stays 70000.
    QTest::newRow("above port range") << u"70000"_s << qint64(70000);
    QTest::newRow("int64 max") << u"9223372036854775807"_s << std::numeric_limits<qint64>::max();
    // The negative limit has a magnitude one larger than the positive one. A parser that read the
    // digits first and applied the sign later would overflow on this row.
    QTest::newRow("int64 min") << u"-9223372036854775808"_s << std::numeric_limits<qint64>::min();
    QTest::newRow("beyond int64") << u"9223372036854775808"_s << qint64(0);
    // Digits 8 and 0 from another script, which must be refused and not read as 80. The fullwidth
    // row below makes the same demand.
    QTest::newRow("arabic-indic digits") << u"\u0668\u0660"_s << qint64(0);
    QTest::newRow("fullwidth digits") << u"８０"_s << qint64(0);
    QTest::newRow("hex") << u"0x50"_s << qint64(0);
}

// Compares the static parser with what a real save reports, so both must give the same number for
// each row.
void TestAccountDetailSheet::portText()
{
    QFETCH(QString, text);
    QFETCH(qint64, port);
    QCOMPARE(AccountDetailSheet::portFromText(text), port);

    // The same through the sheet: what the save reports.
    QList<Saved> saves;
    auto sheet = makeSheet(AccountDetailSheet::Mode::add(), saves);
    sheet->open();
    // The name has nothing to do with the port, but without it Save would stay disabled and the
    // click would record nothing.
    typeText(sheet->nameField(), u"Shop"_s);
    sheet->portField()->setText(text);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QCOMPARE(saves.size(), 1);
    QCOMPARE(saves.first().port, port);
}

// At least one character other than a horizontal space makes a name saveable. The no-break,
// ideographic, thin and em spaces are treated like ordinary blanks.
void TestAccountDetailSheet::nameRule_data()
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
    // Line breaks count as text here, unlike in QString::trimmed(), which would strip them and
    // leave nothing of these names.
    QTest::newRow("line feed counts as text") << u"\n"_s << true;
    QTest::newRow("carriage return counts as text") << u" \r "_s << true;
    QTest::newRow("line separator counts as text") << u"\u2028"_s << true;
    QTest::newRow("Vietnamese") << u"Tài khoản chính"_s << true;
}

// The rule shows in three places that must agree: the static function, the enabled state of Save,
// and whether Return closes the sheet with a record.
void TestAccountDetailSheet::nameRule()
{
    QFETCH(QString, name);
    QFETCH(bool, saveable);
    QCOMPARE(AccountDetailSheet::isSaveableName(name), saveable);

    QList<Saved> saves;
    auto sheet = makeSheet(AccountDetailSheet::Mode::add(), saves);
    sheet->open();
    sheet->nameField()->setText(name);
    QCOMPARE(sheet->saveButton()->isEnabled(), saveable);
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    QCOMPARE(saves.size(), saveable ? 1 : 0);
    QCOMPARE(sheet->isVisible(), !saveable);
}

// The name is reported with its outer spaces, although spaces alone are not enough to enable Save.
void TestAccountDetailSheet::typedNameIsReportedUntrimmed()
{
    QList<Saved> saves;
    auto sheet = makeSheet(AccountDetailSheet::Mode::add(), saves);
    sheet->open();
    typeText(sheet->nameField(), u"   "_s);
    QVERIFY(!sheet->saveButton()->isEnabled());
    // Continues behind the three spaces typed before, which is why the expected name has three
    // spaces in front and two at the end.
    typeText(sheet->nameField(), u"Ánh  "_s);
    QVERIFY(sheet->saveButton()->isEnabled());
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QCOMPARE(saves.size(), 1);
    QCOMPARE(saves.first().name, u"   Ánh  "_s);
    QCOMPARE(saves.first().host, QString());
    QCOMPARE(saves.first().port, 0);
    QCOMPARE(saves.first().enabled, false);
    QVERIFY(!sheet->isVisible());
    QCOMPARE(sheet->result(), int(QDialog::Accepted));
}

// Takes an account through opening, the late arrival of its password and a save without edits,
// which must report the account's own values.
void TestAccountDetailSheet::editModeFillsFromTheAccount()
{
    Account account = AccountScreensFixture::makeAccount(u"Shop Hoa"_s, false, u"localhost"_s, 0);
    account.proxyUsername = u"user"_s;
    // Being set on the account does not put the password in the field; the checks below expect an
    // empty field until it is delivered.
    account.proxyPassword = u"p@ss"_s;
    QList<Saved> saves;
    auto sheet = makeSheet(AccountDetailSheet::Mode::edit(account), saves);
    sheet->open();
    QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
    QCOMPARE(sheet->titleLabel()->text(), u"Chỉnh sửa tài khoản"_s);
    QCOMPARE(sheet->saveButton()->text(), u"Lưu thay đổi"_s);
    QVERIFY(sheet->saveButton()->isEnabled());
    QCOMPARE(sheet->nameField()->text(), u"Shop Hoa"_s);
    QCOMPARE(sheet->hostField()->text(), u"localhost"_s);
    QCOMPARE(sheet->portField()->text(), QString()); // port 0 shows empty
    QCOMPARE(sheet->usernameField()->text(), u"user"_s);
    // The stored password arrives from the keychain after the sheet is open.
    QVERIFY(sheet->isLoadingPassword());
    QCOMPARE(sheet->passwordField()->text(), QString());
    QCOMPARE(sheet->passwordField()->placeholderText(), u"Đang tải mật khẩu…"_s);
    sheet->setStoredPassword(u"p@ss"_s);
    QVERIFY(!sheet->isLoadingPassword());
    QCOMPARE(sheet->passwordField()->text(), u"p@ss"_s);
    QCOMPARE(sheet->passwordField()->placeholderText(), u"Password"_s);
    QVERIFY(!sheet->proxySwitch()->isChecked());
    QVERIFY(!sheet->proxyBlock()->isVisible());
    // The account's own device identity, not this computer's.
    QCOMPARE(sheet->deviceIdLabel()->text(), account.deviceId);
    QCOMPARE(sheet->deviceNameLabel()->text(), account.deviceName);

    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    QCOMPARE(saves.size(), 1);
    QCOMPARE(saves.first().name, u"Shop Hoa"_s);
    QCOMPARE(saves.first().host, u"localhost"_s);
    // Port 0 was shown as an empty field, and the empty field is read as 0 again, so an unedited
    // save leaves it unchanged.
    QCOMPARE(saves.first().port, 0);
    QCOMPARE(saves.first().username, u"user"_s);
    // Untouched: the stored password stays as it is.
    QCOMPARE(saves.first().password, std::nullopt);
    QCOMPARE(saves.first().enabled, false);

    // A negative stored port also shows empty; an account with the proxy on opens with the block shown.
    account.proxyPort = -5;
    account.proxyEnabled = true;
    auto second = makeSheet(AccountDetailSheet::Mode::edit(account), saves);
    second->open();
    QVERIFY(QTest::qWaitForWindowExposed(second.get()));
    QCOMPARE(second->portField()->text(), QString());
    QVERIFY(second->proxySwitch()->isChecked());
    QVERIFY(second->proxyBlock()->isVisible());
    // Rules out a block that is visible but still collapsed to no height.
    QVERIFY(second->proxyBlock()->height() > 0);
}

// Typing and a failing read vary independently. Only typing changes what is saved: the typed text
// if there is any, otherwise nullopt.
void TestAccountDetailSheet::storedPasswordNeverOverwritesTheUsersTyping_data()
{
    QTest::addColumn<bool>("typeFirst");
    QTest::addColumn<bool>("readFails");
    QTest::addColumn<std::optional<QString>>("saved");
    QTest::newRow("arrives, untouched") << false << false << std::optional<QString>();
    QTest::newRow("typed while loading") << true << false << std::optional<QString>(u"mới"_s);
    QTest::newRow("keyring locked, untouched") << false << true << std::optional<QString>();
    QTest::newRow("keyring locked, typed") << true << true << std::optional<QString>(u"mới"_s);
}

// Delivering the stored password late must neither replace typed text nor be mistaken for typing.
// With the read succeeding and nothing typed, the field shows the stored text and the save still
// reports nullopt.
void TestAccountDetailSheet::storedPasswordNeverOverwritesTheUsersTyping()
{
    QFETCH(bool, typeFirst);
    QFETCH(bool, readFails);
    QFETCH(std::optional<QString>, saved);
    Account account = AccountScreensFixture::makeAccount(u"Shop"_s, true, u"proxy.local"_s, 3128);
    QList<Saved> saves;
    auto sheet = makeSheet(AccountDetailSheet::Mode::edit(account), saves);
    sheet->open();
    QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
    // Typing must come before setStoredPassword() to fall within the loading phase.
    if (typeFirst)
        typeText(sheet->passwordField(), u"mới"_s);
    const AppError locked { u"Keychain"_s, 2,
        u"Kho mật khẩu của hệ thống đang khóa. Hãy mở khóa rồi thử lại."_s };
    // Each branch is converted to Result<QString> explicitly, since the conditional operator can't
    // find a common type for an error and a string.
    sheet->setStoredPassword(readFails ? Result<QString>(std::unexpected(locked)) : Result<QString>(u"cũ"_s));
    QCOMPARE(sheet->passwordField()->text(), typeFirst ? u"mới"_s : readFails ? QString() : u"cũ"_s);
    // A failed read is shown whether or not the user has typed in the meantime.
    QCOMPARE(sheet->passwordNote()->isVisible(), readFails);
    if (readFails)
        QVERIFY(sheet->passwordNote()->text().endsWith(locked.message));
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    QCOMPARE(saves.size(), 1);
    QCOMPARE(saves.first().password, saved);
}

// Follows the block as it opens, settles and closes again, using the running animation, and ends
// with the switch worked by keyboard.
void TestAccountDetailSheet::proxyBlockShowsOnlyWhileTheSwitchIsOn()
{
    QList<Saved> saves;
    auto sheet = makeSheet(AccountDetailSheet::Mode::add(), saves);
    sheet->open();
    QVERIFY(QTest::qWaitForWindowExposed(sheet.get()));
    QWidget* block = sheet->proxyBlock();
    QVERIFY(!block->isVisible());

    QTest::mouseClick(sheet->proxySwitch(), Qt::LeftButton);
    QVERIFY(sheet->proxySwitch()->isChecked());
    QVERIFY(block->isVisible());
    // It fades and slides in over 0.2 s: part-way it is neither empty nor whole.
    QTest::qWait(AccountDetailSheet::proxyAnimationMs / 2);
    // The fade is a graphics effect on the block, so its progress can be read from the effect's
    // opacity. Half the duration after the click it should lie strictly between 0 and 1.
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(block->graphicsEffect());
    QVERIFY(fade);
    QVERIFY(fade->opacity() > 0 && fade->opacity() < 1);
    // Kept for the comparison with the final height, which shows that the block grows as well as
    // fading in.
    const int partHeight = block->height();
    // Polls with the event loop running until the fade is complete, so the final geometry is not
    // read too early.
    QTRY_VERIFY(fade->opacity() == 1.0);
    // Two rows of fields, 8 apart.
    QVERIFY(block->height() > partHeight);
    // bottom() names the last pixel row inside the field, one less than its lower edge, hence the
    // added 1. The block must end with its second row and leave no extra space below.
    QCOMPARE(block->height(), sheet->usernameField()->geometry().bottom() + 1);
    QVERIFY(sheet->hostField()->isVisible());
    QCOMPARE(sheet->portField()->width(), 80);
    QVERIFY(sheet->hostField()->y() == sheet->portField()->y());
    QVERIFY(sheet->usernameField()->y() > sheet->hostField()->y());
    // Two fields sharing an odd width differ by one pixel, which is allowed here.
    QVERIFY(qAbs(sheet->usernameField()->width() - sheet->passwordField()->width()) <= 1);

    QTest::mouseClick(sheet->proxySwitch(), Qt::LeftButton);
    QVERIFY(!sheet->proxySwitch()->isChecked());
    QVERIFY(block->isVisible()); // still fading out
    // The block stays visible during the fade and is hidden once it has ended, so this has to
    // wait.
    QTRY_VERIFY(!block->isVisible());

    // The switch works from the keyboard too.
    sheet->proxySwitch()->setFocus();
    QTest::keyClick(sheet->proxySwitch(), Qt::Key_Space);
    QVERIFY(sheet->proxySwitch()->isChecked());
    QTRY_VERIFY(block->isVisible());
}

// The switch decides only the enabled flag. Host, port, user name and password typed before
// switching off are still reported, and "+3128" arrives as 3128.
void TestAccountDetailSheet::valuesTypedWhileOnAreReportedAfterSwitchingOff()
{
    QList<Saved> saves;
    auto sheet = makeSheet(AccountDetailSheet::Mode::add(), saves);
    sheet->open();
    typeText(sheet->nameField(), u"Shop"_s);
    QTest::mouseClick(sheet->proxySwitch(), Qt::LeftButton);
    typeText(sheet->hostField(), u"127.0.0.4"_s);
    typeText(sheet->portField(), u"+3128"_s);
    typeText(sheet->usernameField(), u"an"_s);
    typeText(sheet->passwordField(), u"bí mật"_s);
    QTest::mouseClick(sheet->proxySwitch(), Qt::LeftButton);
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    QCOMPARE(saves.size(), 1);
    QCOMPARE(saves.first().host, u"127.0.0.4"_s);
    QCOMPARE(saves.first().port, 3128);
    QCOMPARE(saves.first().username, u"an"_s);
    QCOMPARE(saves.first().password, std::optional<QString>(u"bí mật"_s));
    QCOMPARE(saves.first().enabled, false);
}

// Three ways to cancel must close the sheet without a record, and Return must save. The name is
// typed each time, so an empty list can't be explained by a disabled Save button.
void TestAccountDetailSheet::escapeCancelsAndReturnSaves()
{
    QList<Saved> saves;
    auto cancelled = makeSheet(AccountDetailSheet::Mode::add(), saves);
    cancelled->open();
    typeText(cancelled->nameField(), u"Shop"_s);
    QTest::keyClick(cancelled->nameField(), Qt::Key_Escape);
    QVERIFY(!cancelled->isVisible());
    QCOMPARE(cancelled->result(), int(QDialog::Rejected));
    QVERIFY(saves.isEmpty());

    auto viaButton = makeSheet(AccountDetailSheet::Mode::add(), saves);
    viaButton->open();
    typeText(viaButton->nameField(), u"Shop"_s);
    QTest::mouseClick(viaButton->cancelButton(), Qt::LeftButton);
    QVERIFY(!viaButton->isVisible());
    auto viaClose = makeSheet(AccountDetailSheet::Mode::add(), saves);
    viaClose->open();
    typeText(viaClose->nameField(), u"Shop"_s);
    QTest::mouseClick(viaClose->closeButton(), Qt::LeftButton);
    QVERIFY(!viaClose->isVisible());
    // The list is shared by all sheets of this test, so one check is enough for both the cancel
    // and the close button.
    QVERIFY(saves.isEmpty());

    auto saved = makeSheet(AccountDetailSheet::Mode::add(), saves);
    saved->open();
    typeText(saved->nameField(), u"Shop"_s);
    // Return saves from any field, the password field and the switch included.
    QTest::mouseClick(saved->proxySwitch(), Qt::LeftButton);
    QTest::keyClick(saved->passwordField(), Qt::Key_Return);
    QCOMPARE(saves.size(), 1);
    QCOMPARE(saves.first().name, u"Shop"_s);
    // The switch was turned on just before, and the record must carry that state even though the
    // block may still be fading in.
    QCOMPARE(saves.first().enabled, true);
    QVERIFY(!saved->isVisible());
}

// QTEST_MAIN supplies main() and runs the class. The moc include must follow the class, since
// Q_OBJECT is used in a .cpp and not in a header.
QTEST_MAIN(TestAccountDetailSheet)
#include "tst_accountdetailsheet.moc"
