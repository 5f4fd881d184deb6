#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

class AppLogger;
class QMessageBox;
class QTimer;
class QVariantAnimation;
class ServiceClient;

// One item of the footer that lights up under the pointer: the support button or a contact
// link. Custom-painted, without a bezel; its highlight fades in and out over 0.15 s.
class FooterItemButton : public QAbstractButton
{
    Q_OBJECT

public:
    enum class Kind { Support, Link };
    // The opacity of the item's colour in its background at full highlight.
    static constexpr qreal highlightWash = 0.1;

    FooterItemButton(
        Kind kind, QString id, QString iconName, QString label, QColor accent, QWidget* parent = nullptr);

    QString id() const { return m_id; }
    // The item's colour as its symbol and label take it at full highlight: its own colour, made
    // just dark or light enough to read on its highlight.
    QColor accent() const;

    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return m_highlighted; }
    // 0 idle, 1 fully highlighted; moves between them with the animation.
    qreal highlightProgress() const { return m_progress; }

    // Support button only: the spinner in place of the symbol.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

    // What the item shows now, as painted.
    int horizontalPadding() const;
    QColor contentColor() const;
    bool showsLabel() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void hoverEntered(const QString& id);
    void hoverLeft(const QString& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont labelFont() const;
    int iconSize() const;
    void paintSymbol(QPainter& painter, const QRectF& box, const QColor& color) const;
    void paintSpinner(QPainter& painter, const QRectF& box, const QColor& color) const;

    Kind m_kind;
    QString m_id;
    QString m_iconName;
    QString m_label;
    QColor m_accent;
    bool m_highlighted = false;
    qreal m_progress = 0;
    bool m_busy = false;
    int m_spinnerStep = 0;
    QVariantAnimation* m_animation = nullptr;
    QTimer* m_spinnerTimer = nullptr;
};

// The 28-point bar along the bottom of the main window: the version, the support button that
// sends the day's log to technical support, and the contact links.
class FooterBar : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QString hoveredLink READ hoveredLink NOTIFY hoveredLinkChanged)
    Q_PROPERTY(bool isUploadingLog READ isUploadingLog NOTIFY isUploadingLogChanged)
    Q_PROPERTY(QString logAlertMessage READ logAlertMessage NOTIFY logAlertMessageChanged)

public:
    struct SocialLink
    {
        QString id;
        QString icon; // a Symbol
        QString label;
        QString url;
        QColor color;
    };

    static constexpr int barHeight = 28;
    static constexpr auto supportId = "support";
    static constexpr auto supportText = "Hỗ trợ";
    static constexpr auto supportToolTip = "Gửi log hỗ trợ kỹ thuật";
    static constexpr auto logAlertTitle = "Hỗ Trợ Kỹ Thuật";
    static constexpr auto logAlertButton = "OK";

    // The contact links in display order; the addresses come from the build, where a link the
    // maker has not set is empty.
    static QList<SocialLink> defaultSocialLinks();
    // The colour of the version text on the bar painted with `palette`.
    static QColor versionTextColor(const QPalette& palette);
    static QString versionText();

    explicit FooterBar(QWidget* parent = nullptr);
    // Shows only the links whose address LinkOpener opens; the others get no button at all.
    FooterBar(ServiceClient& client, AppLogger& logger, QList<SocialLink> links, QWidget* parent = nullptr);

    // Empty when the pointer is over no item.
    QString hoveredLink() const { return m_hoveredLink; }
    bool isUploadingLog() const { return m_isUploadingLog; }
    QString logAlertMessage() const { return m_logAlertMessage; }
    // The links shown, in display order.
    QList<SocialLink> socialLinks() const { return m_socialLinks; }

    // The support button's action: uploads the day's log and reports the result in the alert.
    void sendSupportLogs();

    FooterItemButton* supportButton() const { return m_supportButton; }
    FooterItemButton* linkButton(const QString& id) const;
    // The result alert while it is shown, else null.
    QMessageBox* logAlert() const;

Q_SIGNALS:
    void hoveredLinkChanged();
    void isUploadingLogChanged();
    void logAlertMessageChanged();
    // After the result of an upload has been applied (alert up, clipboard filled on success).
    void uploadFinished(bool success);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setHoveredLink(const QString& id);
    void setUploadingLog(bool uploading);
    void setLogAlertMessage(const QString& message);
    void showAlert();
    void openLink(const SocialLink& link);
    // The support chat, when one is shown; the success message sends the user there.
    const SocialLink* telegramLink() const;

    ServiceClient& m_client;
    AppLogger& m_logger;
    QString m_hoveredLink;
    bool m_isUploadingLog = false;
    QString m_logAlertMessage;
    QList<SocialLink> m_socialLinks;

    FooterItemButton* m_supportButton = nullptr;
    QList<FooterItemButton*> m_linkButtons;
    QPointer<QMessageBox> m_logAlert;
};
