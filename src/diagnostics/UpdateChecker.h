#pragma once

#include "core/AppError.h"

#include <QObject>
#include <QString>
#include <optional>

class ServiceClient;

// The reply of "/api/update/check": three required text members.
struct UpdateInfo
{
    QString version;
    QString url;
    QString notes;

    static Result<UpdateInfo> fromJson(const QByteArray& body);
    bool operator==(const UpdateInfo&) const = default;
};

// The launch-time update check and the state of its alert: a reply naming a version newer than
// the application's own sets updateInfo, then showUpdateAlert. The alert itself is drawn by the
// screens, which set showUpdateAlert back to false when it closes.
class UpdateChecker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(
        bool showUpdateAlert READ showUpdateAlert WRITE setShowUpdateAlert NOTIFY showUpdateAlertChanged)

public:
    static constexpr auto currentVersion = TESSARO_VERSION;

    explicit UpdateChecker(ServiceClient& client, QObject* parent = nullptr);
    explicit UpdateChecker(QObject* parent = nullptr);

    bool showUpdateAlert() const { return m_showUpdateAlert; }
    void setShowUpdateAlert(bool show);
    std::optional<UpdateInfo> updateInfo() const { return m_updateInfo; }

    // Starts one check and returns at once; its result is applied on this object's thread.
    void checkForUpdates();

    // Numeric, piece by piece: "1.10.0" is newer than "1.9.9"; missing pieces count as 0 and
    // pieces that are not whole integers are dropped.
    static bool isNewerVersion(const QString& version, const QString& current);

Q_SIGNALS:
    void showUpdateAlertChanged();
    void updateInfoChanged();
    // The end of one check, for the application's tests and logs: whether it raised the alert.
    void checkFinished(bool alertRaised);

private:
    ServiceClient& m_client;
    bool m_showUpdateAlert = false;
    std::optional<UpdateInfo> m_updateInfo;
};
