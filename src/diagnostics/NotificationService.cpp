#include "NotificationService.h"

#include "LogCategories.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

using namespace Qt::StringLiterals;

NotificationService& NotificationService::shared()
{
    static NotificationService* instance = new NotificationService();
    return *instance;
}

NotificationService::NotificationService(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
}

void NotificationService::requestPermission()
{
    const QString service = QString::fromLatin1(serviceName);
    const QDBusMessage call = QDBusMessage::createMethodCall(
        service, QString::fromLatin1(objectPath), service, u"GetServerInformation"_s);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        // Any reply, whatever it holds, means a server is there to show notifications.
        if (finished->isError()) {
            qCCritical(lcDiagnostics).noquote()
                << u"NotificationService: Lỗi yêu cầu quyền: "_s + finished->error().message();
            Q_EMIT permissionAnswered(false);
            return;
        }
        qCInfo(lcDiagnostics).noquote() << u"NotificationService: Quyền thông báo đã được cấp."_s;
        Q_EMIT permissionAnswered(true);
    });
}
