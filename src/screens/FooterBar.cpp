#include "screens/FooterBar.h"

#include "diagnostics/AppLogger.h"
#include "diagnostics/ServiceClient.h"
#include "diagnostics/SupportLogUpload.h"
#include "screens/LinkOpener.h"
#include "screens/ScreenColors.h"
#include "screens/SymbolIcon.h"

#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QEnterEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVariantAnimation>
#include <cmath>

using namespace Qt::StringLiterals;

#ifndef TESSARO_CONTACT_TELEGRAM_URL
#error "The contact addresses come from the build (TESSARO_CONTACT_*_URL)"
#endif

namespace {
// Sizes are points of the layout, drawn as device-independent pixels.
constexpr int versionLeadingPadding = 12;
constexpr int versionDotSize = 6;
constexpr int versionDotSpacing = 6;
constexpr int dividerHeight = 14;
constexpr int dividerPadding = 8;
constexpr int linksSpacing = 2;
constexpr int linksTrailingPadding = 8;
constexpr int itemContentSpacing = 4;
constexpr int itemVerticalPadding = 4;
constexpr int supportPadding = 8;
constexpr int linkPaddingIdle = 6;
constexpr int linkPaddingHovered = 8;
constexpr qreal itemCornerRadius = 4;
constexpr int textPixelSize = 10;
constexpr int supportIconSize = 12;
constexpr int linkIconSize = 13;
constexpr int spinnerSize = 10;
constexpr int hoverDurationMs = 150;
constexpr int spinnerStepMs = 80;
constexpr int spinnerSpokes = 8;
constexpr qreal labelStartScale = 0.8;
constexpr qreal idleOpacity = 0.6;
constexpr qreal versionOpacity = 0.7;
constexpr qreal backgroundOpacity = 0.8;

QColor mix(const QColor& from, const QColor& to, qreal t)
{
    auto lerp = [t](float a, float b) { return static_cast<float>(a + (b - a) * t); };
    return QColor::fromRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()),
        lerp(from.blueF(), to.blueF()), lerp(from.alphaF(), to.alphaF()));
}

QFont mediumFont(const QFont& base)
{
    QFont font = base;
    font.setPixelSize(textPixelSize);
    font.setWeight(QFont::Medium);
    return font;
}

class VersionView : public QWidget
{
public:
    explicit VersionView(QWidget* parent)
        : QWidget(parent)
    {
        setFont(mediumFont(font()));
        setAccessibleName(FooterBar::versionText());
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return { versionDotSize + versionDotSpacing + metrics.horizontalAdvance(FooterBar::versionText()),
            std::max(versionDotSize, metrics.height()) };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal middle = height() / 2.0;
        painter.setPen(Qt::NoPen);
        painter.setBrush(ScreenColors::connected(palette()));
        painter.drawEllipse(QRectF(0, middle - versionDotSize / 2.0, versionDotSize, versionDotSize));
        painter.setPen(FooterBar::versionTextColor(palette()));
        painter.drawText(QRect(versionDotSize + versionDotSpacing, 0, width(), height()),
            Qt::AlignLeft | Qt::AlignVCenter, FooterBar::versionText());
    }
};

class DividerView : public QWidget
{
public:
    explicit DividerView(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(1, dividerHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), ScreenColors::separator(palette()));
    }
};
} // namespace

FooterItemButton::FooterItemButton(
    Kind kind, QString id, QString iconName, QString label, QColor accent, QWidget* parent)
    : QAbstractButton(parent)
    , m_kind(kind)
    , m_id(std::move(id))
    , m_iconName(std::move(iconName))
    , m_label(std::move(label))
    , m_accent(std::move(accent))
    , m_animation(new QVariantAnimation(this))
    , m_spinnerTimer(new QTimer(this))
{
    setObjectName(m_id);
    setText(m_label);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_animation->setDuration(hoverDurationMs);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toReal();
        updateGeometry();
        update();
    });

    m_spinnerTimer->setInterval(spinnerStepMs);
    connect(m_spinnerTimer, &QTimer::timeout, this, [this] {
        m_spinnerStep = (m_spinnerStep + 1) % spinnerSpokes;
        update();
    });
}

void FooterItemButton::setHighlighted(bool highlighted)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    m_animation->stop();
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(highlighted ? 1.0 : 0.0);
    m_animation->start();
}

void FooterItemButton::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    if (busy)
        m_spinnerTimer->start();
    else
        m_spinnerTimer->stop();
    updateGeometry();
    update();
}

QFont FooterItemButton::labelFont() const
{
    return mediumFont(font());
}

int FooterItemButton::iconSize() const
{
    return m_kind == Kind::Support ? supportIconSize : linkIconSize;
}

int FooterItemButton::horizontalPadding() const
{
    if (m_kind == Kind::Support)
        return supportPadding;
    return static_cast<int>(
        std::lround(linkPaddingIdle + (linkPaddingHovered - linkPaddingIdle) * m_progress));
}

QColor FooterItemButton::accent() const
{
    return ScreenColors::textOnWashOf(m_accent, highlightWash, palette());
}

QColor FooterItemButton::contentColor() const
{
    return mix(ScreenColors::secondaryText(palette(), idleOpacity), accent(), m_progress);
}

bool FooterItemButton::showsLabel() const
{
    return m_kind == Kind::Support || m_progress > 0;
}

QSize FooterItemButton::sizeHint() const
{
    const QFontMetrics metrics(labelFont());
    const int leading = m_kind == Kind::Support && m_busy ? spinnerSize : iconSize();
    const qreal labelShare = m_kind == Kind::Support ? 1.0 : m_progress;
    const int labelWidth
        = static_cast<int>(std::ceil((itemContentSpacing + metrics.horizontalAdvance(m_label)) * labelShare));
    const int contentHeight = std::max(iconSize(), metrics.height());
    return { 2 * horizontalPadding() + leading + labelWidth, 2 * itemVerticalPadding + contentHeight };
}

void FooterItemButton::paintSymbol(QPainter& painter, const QRectF& box, const QColor& color) const
{
    painter.drawPixmap(box.topLeft(), SymbolIcon::glyph(m_iconName, iconSize(), color, devicePixelRatioF()));
}

void FooterItemButton::paintSpinner(QPainter& painter, const QRectF& box, const QColor& color) const
{
    painter.save();
    painter.translate(box.center());
    const qreal outer = box.width() / 2.0;
    QPen pen(color);
    pen.setWidthF(1.4);
    pen.setCapStyle(Qt::RoundCap);
    for (int spoke = 0; spoke < spinnerSpokes; ++spoke) {
        // The newest spoke is the strongest; the trail fades behind it.
        const int age = (m_spinnerStep - spoke + spinnerSpokes) % spinnerSpokes;
        QColor shade = color;
        shade.setAlphaF(
            static_cast<float>(color.alphaF() * (1.0 - age / static_cast<qreal>(spinnerSpokes)) * 0.9 + 0.1));
        pen.setColor(shade);
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * spoke / spinnerSpokes);
        painter.drawLine(QPointF(0, -outer * 0.45), QPointF(0, -outer));
        painter.restore();
    }
    painter.restore();
}

void FooterItemButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = contentColor();

    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_progress > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ScreenColors::withOpacity(m_accent, highlightWash * m_progress));
        painter.drawRoundedRect(frame, itemCornerRadius, itemCornerRadius);
    }
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame, itemCornerRadius, itemCornerRadius);
    }

    const qreal middle = height() / 2.0;
    qreal x = horizontalPadding();
    if (m_kind == Kind::Support && m_busy) {
        paintSpinner(painter, QRectF(x, middle - spinnerSize / 2.0, spinnerSize, spinnerSize), color);
        x += spinnerSize;
    } else {
        paintSymbol(painter, QRectF(x, middle - iconSize() / 2.0, iconSize(), iconSize()), color);
        x += iconSize();
    }

    if (!showsLabel())
        return;
    const qreal share = m_kind == Kind::Support ? 1.0 : m_progress;
    painter.setFont(labelFont());
    const QFontMetrics metrics(labelFont());
    const QRectF labelBox(x + itemContentSpacing, 0, metrics.horizontalAdvance(m_label), height());
    // The label comes and goes with a fade and a scale from 0.8 around its centre.
    painter.save();
    painter.setOpacity(share);
    const qreal scale = labelStartScale + (1.0 - labelStartScale) * share;
    painter.translate(labelBox.center());
    painter.scale(scale, scale);
    painter.translate(-labelBox.center());
    painter.setPen(color);
    painter.drawText(labelBox, Qt::AlignLeft | Qt::AlignVCenter, m_label);
    painter.restore();
}

void FooterItemButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    Q_EMIT hoverEntered(m_id);
}

void FooterItemButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    Q_EMIT hoverLeft(m_id);
}

void FooterItemButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_kind == Kind::Support)
        m_accent = ScreenColors::warning(palette());
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        update();
}

QList<FooterBar::SocialLink> FooterBar::defaultSocialLinks()
{
    return {
        { u"messenger"_s, Symbol::message, u"Messenger"_s, QStringLiteral(TESSARO_CONTACT_MESSENGER_URL),
            QColor::fromRgbF(0.0f, 0.58f, 1.0f) },
        { u"telegram"_s, Symbol::send, u"Telegram"_s, QStringLiteral(TESSARO_CONTACT_TELEGRAM_URL),
            QColor::fromRgbF(0.14f, 0.63f, 0.87f) },
        { u"zalo"_s, Symbol::messageDots, u"Zalo"_s, QStringLiteral(TESSARO_CONTACT_ZALO_URL),
            QColor::fromRgbF(0.0f, 0.44f, 0.87f) },
        { u"website"_s, Symbol::globe, u"Website"_s, QStringLiteral(TESSARO_CONTACT_WEBSITE_URL),
            QColor::fromRgbF(0.35f, 0.78f, 0.45f) },
        { u"donate"_s, Symbol::heart, u"Donate"_s, QStringLiteral(TESSARO_CONTACT_DONATE_URL),
            QColor::fromRgbF(0.92f, 0.35f, 0.45f) },
    };
}

QColor FooterBar::versionTextColor(const QPalette& palette)
{
    return ScreenColors::secondaryText(palette, versionOpacity);
}

QString FooterBar::versionText()
{
    // The application's own version, the same one the update check compares.
    return u"Phiên bản v"_s + QStringLiteral(TESSARO_VERSION);
}

FooterBar::FooterBar(QWidget* parent)
    : FooterBar(ServiceClient::shared(), AppLogger::shared(), defaultSocialLinks(), parent)
{
}

FooterBar::FooterBar(ServiceClient& client, AppLogger& logger, QList<SocialLink> links, QWidget* parent)
    : QWidget(parent)
    , m_client(client)
    , m_logger(logger)
{
    for (SocialLink& link : links) {
        if (LinkOpener::isOpenable(link.url))
            m_socialLinks.append(std::move(link));
    }

    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(versionLeadingPadding, 0, linksTrailingPadding, 0);
    row->setSpacing(0);

    row->addWidget(new VersionView(this), 0, Qt::AlignVCenter);
    row->addSpacing(dividerPadding);
    row->addWidget(new DividerView(this), 0, Qt::AlignVCenter);
    row->addSpacing(dividerPadding);

    m_supportButton = new FooterItemButton(FooterItemButton::Kind::Support, QString::fromLatin1(supportId),
        Symbol::messageAlert, QString::fromUtf8(supportText), ScreenColors::warning(palette()), this);
    m_supportButton->setToolTip(QString::fromUtf8(supportToolTip));
    m_supportButton->setAccessibleName(QString::fromUtf8(supportText));
    m_supportButton->setAccessibleDescription(QString::fromUtf8(supportToolTip));
    connect(m_supportButton, &QAbstractButton::clicked, this, &FooterBar::sendSupportLogs);
    row->addWidget(m_supportButton, 0, Qt::AlignVCenter);

    row->addStretch(1);

    auto* linkRow = new QHBoxLayout;
    linkRow->setContentsMargins(0, 0, 0, 0);
    linkRow->setSpacing(linksSpacing);
    for (const SocialLink& link : std::as_const(m_socialLinks)) {
        auto* button = new FooterItemButton(
            FooterItemButton::Kind::Link, link.id, link.icon, link.label, link.color, this);
        const QString tip = link.label + u" — "_s + link.url;
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        connect(button, &QAbstractButton::clicked, this, [this, link] { openLink(link); });
        linkRow->addWidget(button, 0, Qt::AlignVCenter);
        m_linkButtons.append(button);
    }
    row->addLayout(linkRow);

    QList<FooterItemButton*> items = m_linkButtons;
    items.prepend(m_supportButton);
    for (FooterItemButton* item : items) {
        connect(item, &FooterItemButton::hoverEntered, this, &FooterBar::setHoveredLink);
        connect(item, &FooterItemButton::hoverLeft, this, [this] { setHoveredLink({}); });
    }
}

FooterItemButton* FooterBar::linkButton(const QString& id) const
{
    for (FooterItemButton* button : m_linkButtons) {
        if (button->id() == id)
            return button;
    }
    return nullptr;
}

QMessageBox* FooterBar::logAlert() const
{
    return m_logAlert;
}

void FooterBar::setHoveredLink(const QString& id)
{
    if (m_hoveredLink == id)
        return;
    m_hoveredLink = id;
    m_supportButton->setHighlighted(id == m_supportButton->id());
    for (FooterItemButton* button : std::as_const(m_linkButtons))
        button->setHighlighted(id == button->id());
    Q_EMIT hoveredLinkChanged();
}

void FooterBar::setUploadingLog(bool uploading)
{
    if (m_isUploadingLog == uploading)
        return;
    m_isUploadingLog = uploading;
    m_supportButton->setBusy(uploading);
    m_supportButton->setEnabled(!uploading);
    Q_EMIT isUploadingLogChanged();
}

void FooterBar::setLogAlertMessage(const QString& message)
{
    if (m_logAlertMessage == message)
        return;
    m_logAlertMessage = message;
    Q_EMIT logAlertMessageChanged();
}

void FooterBar::openLink(const SocialLink& link)
{
    LinkOpener::open(link.url);
}

const FooterBar::SocialLink* FooterBar::telegramLink() const
{
    for (const SocialLink& link : m_socialLinks) {
        if (link.id == u"telegram"_s)
            return &link;
    }
    return nullptr;
}

void FooterBar::sendSupportLogs()
{
    // The disabled button already keeps a second click out; this keeps out a second caller.
    if (m_isUploadingLog)
        return;
    setUploadingLog(true);

    const QString log = m_logger.readCurrentLog();
    const QString filename = QFileInfo(m_logger.currentLogPath()).fileName();
    const QString content = SupportLogUpload::contentForUpload(log);

    QCoro::connect(m_client.uploadLog(filename, content), this, [this](const Result<void>& result) {
        setUploadingLog(false);
        if (!result) {
            // The client has already logged the failure; the clipboard stays as it was.
            setLogAlertMessage(u"Lỗi gửi log: "_s + result.error().message);
            showAlert();
            Q_EMIT uploadFinished(false);
            return;
        }
        const QString uuid = m_client.machineIdentifier();
        const QString where = telegramLink() ? u"Gửi UUID này qua Telegram để nhận hỗ trợ."_s
                                             : u"Gửi UUID này khi liên hệ bộ phận hỗ trợ."_s;
        setLogAlertMessage(u"Gửi log hỗ trợ thành công!\n\nUUID: "_s + uuid
            + u"\n\nUUID đã được copy vào clipboard. "_s + where);
        showAlert();
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(uuid);
        Q_EMIT uploadFinished(true);
    });
}

void FooterBar::showAlert()
{
    if (m_logAlert)
        return;
    auto* alert = new QMessageBox(this);
    m_logAlert = alert;
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setWindowTitle(QString::fromUtf8(logAlertTitle));
    alert->setIcon(QMessageBox::Information);
    alert->setTextFormat(Qt::PlainText);
    alert->setText(m_logAlertMessage);
    QPushButton* ok = alert->addButton(QString::fromLatin1(logAlertButton), QMessageBox::AcceptRole);
    alert->setDefaultButton(ok);
    alert->setEscapeButton(ok);
    connect(alert, &QMessageBox::buttonClicked, this, [this, ok](QAbstractButton* clicked) {
        // Only after a successful upload does "OK" lead on to the support chat.
        if (clicked != ok || !m_logAlertMessage.contains(u"thành công"_s))
            return;
        if (const SocialLink* telegram = telegramLink())
            LinkOpener::open(telegram->url);
    });
    alert->open();
}

void FooterBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ScreenColors::withOpacity(palette().color(QPalette::Window), backgroundOpacity));
    painter.fillRect(QRect(0, 0, width(), 1), ScreenColors::separator(palette()));
}
