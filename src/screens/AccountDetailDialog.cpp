#include "screens/AccountDetailDialog.h"

#include "diagnostics/DeviceIdentity.h"
#include "screens/DialogLayout.h"
#include "screens/HairlineSeparator.h"
#include "screens/RailToolButton.h"
#include "screens/RoundedPanel.h"
#include "screens/ScreenColors.h"
#include "screens/SymbolIcon.h"
#include "screens/ToggleSwitch.h"

#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <charconv>
#include <string>

using namespace Qt::StringLiterals;

namespace {
const QString addTitle = u"Thêm tài khoản mới"_s;
const QString editTitle = u"Chỉnh sửa tài khoản"_s;
const QString addSaveText = u"Thêm tài khoản"_s;
const QString editSaveText = u"Lưu thay đổi"_s;
const QString cancelText = u"Hủy"_s;
const QString closeToolTip = u"Đóng"_s;
const QString nameTitle = u"TÊN TÀI KHOẢN"_s;
const QString namePlaceholder = u"Ví dụ: Tài khoản chính"_s;
const QString deviceTitle = u"THÔNG TIN THIẾT BỊ"_s;
const QString deviceIdCaption = u"Device ID:"_s;
const QString deviceNameCaption = u"Device Name:"_s;
const QString sessionTitle = u"Phiên đăng nhập riêng"_s;
const QString sessionHintText = u"Tài khoản có phiên đăng nhập Facebook riêng trong hộp thư. Bật cho tài "
                                u"khoản cũ thì cần đăng nhập lại một lần."_s;
const QString proxyTitle = u"CẤU HÌNH PROXY"_s;
const QString hostPlaceholder = u"Host (IP hoặc domain)"_s;
const QString portPlaceholder = u"Port"_s;
const QString usernamePlaceholder = u"Username (tùy chọn)"_s;
const QString passwordPlaceholder = u"Password"_s;
const QString loadingPasswordPlaceholder = u"Đang tải mật khẩu…"_s;
const QString unreadPasswordNote = u"Chưa đọc được mật khẩu đã lưu: "_s;

constexpr int outerMargin = 16;
constexpr int sectionSpacing = 20;
constexpr int lineSpacing = 6;
constexpr int proxyRowSpacing = 8;
constexpr int portFieldWidth = 80;
constexpr int deviceBoxPadding = 10;
constexpr int deviceBoxRadius = 6;

QLabel* sectionTitle(const QString& text)
{
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPixelSize(10);
    font.setBold(true);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLabel* sizedLabel(const QString& text, int pixelSize, bool secondary)
{
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    if (secondary)
        label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QLineEdit* field(const QString& placeholder)
{
    auto* edit = new QLineEdit;
    edit->setPlaceholderText(placeholder);
    edit->setClearButtonEnabled(false);
    return edit;
}

bool isTrimmedSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// Holds the proxy fields at their full height and reveals them from the top: the container's
// height grows while the fields slide down into it.
class ProxyReveal : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qreal reveal READ reveal WRITE setReveal)

public:
    explicit ProxyReveal(QWidget* content)
        : m_content(content)
    {
        content->setParent(this);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setReveal(0);
    }

    qreal reveal() const { return m_reveal; }
    void setReveal(qreal reveal)
    {
        m_reveal = reveal;
        const int full = m_content->sizeHint().height();
        const int shown = qRound(full * reveal);
        setFixedHeight(shown);
        m_content->setGeometry(0, shown - full, width(), full);
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const int full = m_content->sizeHint().height();
        m_content->setGeometry(0, height() - full, width(), full);
    }

private:
    QWidget* m_content;
    qreal m_reveal = 0;
};
} // namespace

AccountDetailDialog::AccountDetailDialog(Mode mode, SaveHandler onSave, QWidget* parent)
    : QDialog(parent)
    , m_mode(std::move(mode))
    , m_onSave(std::move(onSave))
{
    setWindowModality(Qt::WindowModal);
    setFixedSize(dialogWidth, dialogHeight);
    setWindowTitle(m_mode.isEdit() ? editTitle : addTitle);
    // Take the window's accent roles, as a part of the window would.
    setAttribute(Qt::WA_WindowPropagation);
    buildLayout();
    fillForm();
    refreshSaveButton();
    m_nameField->setFocus();
}

qint64 AccountDetailDialog::portFromText(const QString& text)
{
    QStringView rest(text);
    bool negative = false;
    if (!rest.isEmpty() && (rest.front() == u'+' || rest.front() == u'-')) {
        negative = rest.front() == u'-';
        rest = rest.sliced(1);
    }
    if (rest.isEmpty())
        return 0;
    std::string digits = negative ? "-" : "";
    for (QChar c : rest) {
        if (c < u'0' || c > u'9')
            return 0;
        digits.push_back(char(c.unicode()));
    }
    qint64 value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size())
        return 0;
    return value;
}

QString AccountDetailDialog::trimmedName(const QString& name)
{
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && isTrimmedSpace(name.at(begin)))
        ++begin;
    while (end > begin && isTrimmedSpace(name.at(end - 1)))
        --end;
    return name.sliced(begin, end - begin);
}

void AccountDetailDialog::buildLayout()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    const DialogLayout::Header header = DialogLayout::addHeader(
        *this, *root, m_mode.isEdit() ? editTitle : addTitle, closeToolTip, outerMargin);
    m_titleLabel = header.title;
    m_closeButton = header.closeButton;

    const auto [scroll, content, column] = DialogLayout::makeBody(outerMargin, sectionSpacing);

    auto* nameSection = new QVBoxLayout;
    nameSection->setSpacing(lineSpacing);
    nameSection->addWidget(sectionTitle(nameTitle));
    m_nameField = field(namePlaceholder);
    m_nameField->setAccessibleName(nameTitle);
    nameSection->addWidget(m_nameField);
    column->addLayout(nameSection);
    column->addWidget(new HairlineSeparator);

    auto* deviceBox = new RoundedPanel(deviceBoxRadius,
        [](const QPalette& pal) { return ScreenColors::withOpacity(pal.color(QPalette::Base), 0.5); });
    auto* deviceSection = new QVBoxLayout(deviceBox);
    deviceSection->setContentsMargins(deviceBoxPadding, deviceBoxPadding, deviceBoxPadding, deviceBoxPadding);
    deviceSection->setSpacing(lineSpacing);
    deviceSection->addWidget(sectionTitle(deviceTitle));
    auto deviceLine = [&](const QString& caption, QLabel* value) {
        auto* line = new QHBoxLayout;
        line->setSpacing(4);
        line->addWidget(sizedLabel(caption, 11, true));
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        value->setCursor(Qt::IBeamCursor);
        line->addWidget(value);
        line->addStretch(1);
        deviceSection->addLayout(line);
    };
    m_deviceIdLabel = new QLabel;
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(10);
    m_deviceIdLabel->setFont(mono);
    deviceLine(deviceIdCaption, m_deviceIdLabel);
    m_deviceNameLabel = sizedLabel(QString(), 11, false);
    deviceLine(deviceNameCaption, m_deviceNameLabel);
    column->addWidget(deviceBox);
    column->addWidget(new HairlineSeparator);

    auto* sessionSection = new QVBoxLayout;
    sessionSection->setSpacing(lineSpacing);
    auto* sessionHeader = new QHBoxLayout;
    m_sessionLabel = sizedLabel(sessionTitle, 13, false);
    sessionHeader->addWidget(m_sessionLabel);
    sessionHeader->addStretch(1);
    m_sessionSwitch = new ToggleSwitch;
    m_sessionSwitch->setAccessibleName(sessionTitle);
    m_sessionSwitch->setAccessibleDescription(sessionHintText);
    m_sessionSwitch->setChecked(true);
    sessionHeader->addWidget(m_sessionSwitch);
    sessionSection->addLayout(sessionHeader);
    m_sessionHint = sizedLabel(sessionHintText, 11, true);
    m_sessionHint->setWordWrap(true);
    sessionSection->addWidget(m_sessionHint);
    column->addLayout(sessionSection);
    column->addWidget(new HairlineSeparator);

    auto* proxySection = new QVBoxLayout;
    proxySection->setSpacing(lineSpacing);
    auto* proxyHeader = new QHBoxLayout;
    proxyHeader->addWidget(sectionTitle(proxyTitle));
    proxyHeader->addStretch(1);
    m_proxySwitch = new ToggleSwitch;
    m_proxySwitch->setAccessibleName(proxyTitle);
    proxyHeader->addWidget(m_proxySwitch);
    proxySection->addLayout(proxyHeader);

    auto* fields = new QWidget;
    auto* rows = new QVBoxLayout(fields);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(proxyRowSpacing);
    auto* hostRow = new QHBoxLayout;
    hostRow->setSpacing(proxyRowSpacing);
    m_hostField = field(hostPlaceholder);
    m_portField = field(portPlaceholder);
    m_portField->setFixedWidth(portFieldWidth);
    hostRow->addWidget(m_hostField, 1);
    hostRow->addWidget(m_portField);
    rows->addLayout(hostRow);
    auto* loginRow = new QHBoxLayout;
    loginRow->setSpacing(proxyRowSpacing);
    m_usernameField = field(usernamePlaceholder);
    m_passwordField = field(passwordPlaceholder);
    m_passwordField->setEchoMode(QLineEdit::Password);
    loginRow->addWidget(m_usernameField, 1);
    loginRow->addWidget(m_passwordField, 1);
    rows->addLayout(loginRow);
    for (QLineEdit* edit : { m_hostField, m_portField, m_usernameField, m_passwordField })
        edit->setAccessibleName(edit->placeholderText());
    connect(m_passwordField, &QLineEdit::textEdited, this, [this] { m_passwordTouched = true; });
    m_passwordNote = new QLabel;
    m_passwordNote->setTextFormat(Qt::PlainText);
    m_passwordNote->setWordWrap(true);
    m_passwordNote->setForegroundRole(QPalette::PlaceholderText);
    m_passwordNote->hide();
    rows->addWidget(m_passwordNote);

    m_proxyBlock = new ProxyReveal(fields);
    m_proxyFade = new QGraphicsOpacityEffect(m_proxyBlock);
    m_proxyFade->setOpacity(0);
    m_proxyBlock->setGraphicsEffect(m_proxyFade);
    m_proxyBlock->hide();
    proxySection->addWidget(m_proxyBlock);
    column->addLayout(proxySection);
    column->addStretch(1);

    m_proxyAnimation = new QParallelAnimationGroup(this);
    auto* fade = new QPropertyAnimation(m_proxyFade, "opacity", m_proxyAnimation);
    auto* slide = new QPropertyAnimation(m_proxyBlock, "reveal", m_proxyAnimation);
    for (QPropertyAnimation* animation : { fade, slide }) {
        animation->setDuration(proxyAnimationMs);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        m_proxyAnimation->addAnimation(animation);
    }
    connect(m_proxyAnimation, &QAbstractAnimation::finished, this, [this] {
        if (!m_proxySwitch->isChecked())
            m_proxyBlock->hide();
        else
            m_proxyFade->setEnabled(false); // crisp text once fully shown
    });
    connect(
        m_proxySwitch, &QAbstractButton::toggled, this, [this](bool on) { setProxyBlockShown(on, true); });

    scroll->setWidget(content);
    root->addWidget(scroll, 1);
    root->addWidget(new HairlineSeparator);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(outerMargin, outerMargin, outerMargin, outerMargin);
    m_cancelButton = new QPushButton(cancelText);
    m_cancelButton->setAutoDefault(false);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    m_saveButton = new QPushButton(m_mode.isEdit() ? editSaveText : addSaveText);
    m_saveButton->setDefault(true);
    connect(m_saveButton, &QPushButton::clicked, this, &AccountDetailDialog::save);
    footer->addWidget(m_cancelButton);
    footer->addStretch(1);
    footer->addWidget(m_saveButton);
    root->addLayout(footer);

    connect(m_nameField, &QLineEdit::textChanged, this, &AccountDetailDialog::refreshSaveButton);
}

void AccountDetailDialog::fillForm()
{
    QString deviceId = machineIdentifier();
    QString deviceName = DeviceIdentity::computerName();
    if (const auto& account = m_mode.editing) {
        m_nameField->setText(account->name);
        m_hostField->setText(account->proxyHost);
        m_portField->setText(account->proxyPort >= 1 ? QString::number(account->proxyPort) : QString());
        m_usernameField->setText(account->proxyUsername);
        m_loadingPassword = true;
        m_passwordField->setPlaceholderText(loadingPasswordPlaceholder);
        deviceId = account->deviceId;
        deviceName = account->deviceName;
        m_sessionSwitch->setChecked(account->ownBrowserSession);
        const QSignalBlocker blocker(m_proxySwitch);
        m_proxySwitch->setChecked(account->proxyEnabled);
        setProxyBlockShown(account->proxyEnabled, false);
    }
    m_deviceIdLabel->setText(deviceId);
    m_deviceNameLabel->setText(deviceName);
}

void AccountDetailDialog::setStoredPassword(const Result<QString>& password)
{
    if (!m_loadingPassword)
        return;
    m_loadingPassword = false;
    m_passwordField->setPlaceholderText(passwordPlaceholder);
    if (!password) {
        m_passwordNote->setText(unreadPasswordNote + password.error().message);
        m_passwordNote->show();
        return;
    }
    if (!m_passwordTouched)
        m_passwordField->setText(*password);
}

void AccountDetailDialog::refreshSaveButton()
{
    m_saveButton->setEnabled(isSaveableName(m_nameField->text()));
}

void AccountDetailDialog::setProxyBlockShown(bool shown, bool animated)
{
    auto* reveal = static_cast<ProxyReveal*>(m_proxyBlock);
    m_proxyAnimation->stop();
    if (!animated) {
        m_proxyFade->setOpacity(shown ? 1 : 0);
        m_proxyFade->setEnabled(!shown);
        reveal->setReveal(shown ? 1 : 0);
        m_proxyBlock->setVisible(shown);
        return;
    }
    m_proxyFade->setEnabled(true);
    m_proxyBlock->show();
    auto* fade = static_cast<QPropertyAnimation*>(m_proxyAnimation->animationAt(0));
    auto* slide = static_cast<QPropertyAnimation*>(m_proxyAnimation->animationAt(1));
    fade->setStartValue(m_proxyFade->opacity());
    fade->setEndValue(shown ? 1.0 : 0.0);
    slide->setStartValue(reveal->reveal());
    slide->setEndValue(shown ? 1.0 : 0.0);
    m_proxyAnimation->start();
}

void AccountDetailDialog::save()
{
    if (!isSaveableName(m_nameField->text()))
        return;
    if (m_onSave) {
        const bool keepsStored = m_mode.isEdit() && !m_passwordTouched;
        m_onSave(m_nameField->text(), m_hostField->text(), portFromText(m_portField->text()),
            m_usernameField->text(),
            keepsStored ? std::nullopt : std::optional<QString>(m_passwordField->text()),
            m_proxySwitch->isChecked(), m_sessionSwitch->isChecked());
    }
    accept();
}

#include "AccountDetailDialog.moc"
