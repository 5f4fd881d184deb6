#pragma once

#include "core/AppError.h"
#include "records/Account.h"

#include <QDialog>
#include <functional>
#include <optional>

class QAbstractButton;
class QGraphicsOpacityEffect;
class QLabel;
class QLineEdit;
class QParallelAnimationGroup;
class QPushButton;
class ToggleSwitch;

// The window-modal dialog in which an account is created (add mode) or changed (edit mode): its
// name, whether it has a browser session of its own, its proxy and, read-only, its device
// identity. It never stores anything itself: a save hands the seven values to `onSave` exactly as
// typed (the port converted to a number) and closes. A new account starts with its own session.
// In edit mode the stored proxy password arrives later, through setStoredPassword(); a save that
// never touched the password field hands over no password, so the stored one stays.
class AccountDetailDialog : public QDialog
{
    Q_OBJECT

public:
    struct Mode
    {
        std::optional<Account> editing; // none: add mode

        static Mode add() { return {}; }
        static Mode edit(const Account& account) { return { account }; }
        bool isEdit() const { return editing.has_value(); }
    };

    using SaveHandler = std::function<void(const QString& name, const QString& proxyHost, qint64 proxyPort,
        const QString& proxyUsername, const std::optional<QString>& proxyPassword, bool proxyEnabled,
        bool ownBrowserSession)>;

    AccountDetailDialog(Mode mode, SaveHandler onSave, QWidget* parent = nullptr);

    Mode mode() const { return m_mode; }

    // Fills the password field with the stored password, unless the user has typed one since;
    // a failure is shown under the field, which stays free for a new password.
    void setStoredPassword(const Result<QString>& password);
    bool isLoadingPassword() const { return m_loadingPassword; }

    // The port as typed, as a number: an optional sign and one or more digits 0-9 within the
    // signed 64-bit range, else 0. No range check beyond that.
    static qint64 portFromText(const QString& text);
    // The name with Unicode space separators and tabs removed at both ends (line breaks kept).
    static QString trimmedName(const QString& name);
    static bool isSaveableName(const QString& name) { return !trimmedName(name).isEmpty(); }

    QLineEdit* nameField() const { return m_nameField; }
    QLineEdit* hostField() const { return m_hostField; }
    QLineEdit* portField() const { return m_portField; }
    QLineEdit* usernameField() const { return m_usernameField; }
    QLineEdit* passwordField() const { return m_passwordField; }
    QLabel* passwordNote() const { return m_passwordNote; }
    ToggleSwitch* proxySwitch() const { return m_proxySwitch; }
    ToggleSwitch* sessionSwitch() const { return m_sessionSwitch; }
    QLabel* sessionLabel() const { return m_sessionLabel; }
    QLabel* sessionHint() const { return m_sessionHint; }
    QWidget* proxyBlock() const { return m_proxyBlock; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* deviceIdLabel() const { return m_deviceIdLabel; }
    QLabel* deviceNameLabel() const { return m_deviceNameLabel; }
    QPushButton* saveButton() const { return m_saveButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QAbstractButton* closeButton() const { return m_closeButton; }

    static constexpr int dialogWidth = 420;
    static constexpr int dialogHeight = 460;
    static constexpr int proxyAnimationMs = 200;

private:
    void buildLayout();
    void fillForm();
    void refreshSaveButton();
    void setProxyBlockShown(bool shown, bool animated);
    void save();

    Mode m_mode;
    SaveHandler m_onSave;

    QLabel* m_titleLabel = nullptr;
    QAbstractButton* m_closeButton = nullptr;
    QLineEdit* m_nameField = nullptr;
    QLabel* m_deviceIdLabel = nullptr;
    QLabel* m_deviceNameLabel = nullptr;
    ToggleSwitch* m_sessionSwitch = nullptr;
    QLabel* m_sessionLabel = nullptr;
    QLabel* m_sessionHint = nullptr;
    ToggleSwitch* m_proxySwitch = nullptr;
    QWidget* m_proxyBlock = nullptr;
    QGraphicsOpacityEffect* m_proxyFade = nullptr;
    QParallelAnimationGroup* m_proxyAnimation = nullptr;
    QLineEdit* m_hostField = nullptr;
    QLineEdit* m_portField = nullptr;
    QLineEdit* m_usernameField = nullptr;
    QLineEdit* m_passwordField = nullptr;
    QLabel* m_passwordNote = nullptr;
    bool m_loadingPassword = false;
    bool m_passwordTouched = false;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_saveButton = nullptr;
};
