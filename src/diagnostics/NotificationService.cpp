#include "NotificationService.h"

#include "LogCategories.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QUrl>
#include <utility>

using namespace Qt::StringLiterals;

namespace {
const QString service = QString::fromLatin1(NotificationService::serviceName);
const QString path = QString::fromLatin1(NotificationService::objectPath);
const QString appName = u"Tessaro"_s;
// The action the server invokes when the notification itself is clicked, and its label.
const QString defaultAction = u"default"_s;
const QString openLabel = u"Mở"_s;
const QString category = u"im.received"_s;
// The server's own default for how long a notification stays.
constexpr int serverDefaultTimeout = -1;

// Outside text on one line, without control characters a bus string or a server may choke on.
QString oneLine(const QString& text)
{
    QString line = text.simplified();
    line.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    return line;
}

QString capped(QString text, int maxLength)
{
    if (text.size() <= maxLength)
        return text;
    text.truncate(maxLength - 1);
    if (text.back().isHighSurrogate())
        text.chop(1);
    return text + u'…';
}

// Only these three characters start markup or an entity in what servers accept as body markup.
QString escapedMarkup(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            escaped += u"&amp;"_s;
            break;
        case u'<':
            escaped += u"&lt;"_s;
            break;
        case u'>':
            escaped += u"&gt;"_s;
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}
} // namespace

NotificationService& NotificationService::shared()
{
    static NotificationService* instance = new NotificationService();
    return *instance;
}

NotificationService::NotificationService(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    // No service name in the match: with one, Qt would look its owner up with a blocking call.
    // The sender is checked in the slots instead.
    m_bus.connect(QString(), path, service, u"ActionInvoked"_s, this,
        SLOT(onActionInvoked(uint, QString, QDBusMessage)));
    m_bus.connect(QString(), path, service, u"NotificationClosed"_s, this,
        SLOT(onNotificationClosed(uint, uint, QDBusMessage)));
}

void NotificationService::requestPermission()
{
    askCapabilities();
    const QDBusMessage call
        = QDBusMessage::createMethodCall(service, path, service, u"GetServerInformation"_s);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        // Any reply, whatever it holds, means a server is there to show notifications.
        if (finished->isError()) {
            m_permission = Permission::Refused;
            qCCritical(lcDiagnostics).noquote()
                << u"NotificationService: Lỗi yêu cầu quyền: "_s + finished->error().message();
            Q_EMIT permissionAnswered(false);
            return;
        }
        m_permission = Permission::Granted;
        qCInfo(lcDiagnostics).noquote() << u"NotificationService: Quyền thông báo đã được cấp."_s;
        Q_EMIT permissionAnswered(true);
    });
}

void NotificationService::askCapabilities()
{
    const QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, u"GetCapabilities"_s);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusMessage reply = finished->reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        m_bodyMarkup = reply.arguments().constFirst().toStringList().contains(u"body-markup"_s);
    });
}

void NotificationService::notify(
    const QString& key, const QString& title, const QString& body, const QString& iconPath)
{
    if (m_permission != Permission::Granted) {
        qCDebug(lcDiagnostics).noquote() << u"NotificationService: Chưa có quyền, bỏ qua thông báo "_s + key;
        return;
    }
    KeyState& state = m_byKey[key];
    Request request { title, body, iconPath };
    if (state.inFlight) {
        state.waiting = std::move(request);
        return;
    }
    send(key, request);
}

void NotificationService::send(const QString& key, const Request& request)
{
    KeyState& state = m_byKey[key];
    state.inFlight = true;

    // Servers take a picture as a file:// address or an icon name, not as a bare path.
    const bool hasPicture = !request.iconPath.isEmpty() && QFileInfo(request.iconPath).isFile();
    const QString picture = hasPicture ? QUrl::fromLocalFile(request.iconPath).toString() : QString();
    QString body = capped(oneLine(request.body), maxBodyLength);
    // A server without body markup shows the text as it is; one with it would read tags.
    if (m_bodyMarkup.value_or(true))
        body = escapedMarkup(body);
    QVariantMap hints {
        { u"desktop-entry"_s, QString::fromLatin1(desktopEntry) },
        { u"category"_s, category },
    };
    if (hasPicture)
        hints.insert(u"image-path"_s, picture);

    QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, u"Notify"_s);
    call << appName << state.id << (hasPicture ? picture : QString::fromLatin1(desktopEntry))
         << oneLine(request.title) << body << QStringList { defaultAction, openLabel } << hints
         << serverDefaultTimeout;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(
        watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            shown(key, finished->reply());
        });
}

void NotificationService::shown(const QString& key, const QDBusMessage& reply)
{
    KeyState& state = m_byKey[key];
    state.inFlight = false;
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        const uint id = reply.arguments().constFirst().toUInt();
        if (reply.service() != m_server)
            forgetServer(reply.service());
        state.id = id;
        m_keys.insert(id, key);
        qCInfo(lcDiagnostics).noquote() << u"NotificationService: Đã hiện thông báo "_s + key;
    } else {
        // The error's name only: a server's message might quote the text it refused.
        qCCritical(lcDiagnostics).noquote()
            << u"NotificationService: Lỗi hiện thông báo "_s + key + u": "_s + reply.errorName();
    }
    if (state.waiting) {
        const Request next = *std::exchange(state.waiting, std::nullopt);
        send(key, next);
    }
}

void NotificationService::forgetServer(const QString& newServer)
{
    // A server that started again counts its ids anew: the old ones would name others' notifications.
    m_server = newServer;
    m_keys.clear();
    for (KeyState& state : m_byKey)
        state.id = 0;
}

bool NotificationService::fromServer(const QDBusMessage& message) const
{
    return !m_server.isEmpty() && message.service() == m_server;
}

void NotificationService::onActionInvoked(uint id, const QString& action, const QDBusMessage& message)
{
    if (action != defaultAction || !fromServer(message))
        return;
    const auto found = m_keys.constFind(id);
    if (found != m_keys.constEnd())
        Q_EMIT activated(*found);
}

void NotificationService::onNotificationClosed(uint id, uint reason, const QDBusMessage& message)
{
    Q_UNUSED(reason);
    if (!fromServer(message))
        return;
    const QString key = m_keys.take(id);
    const auto state = m_byKey.find(key);
    if (!key.isEmpty() && state != m_byKey.end() && state->id == id)
        state->id = 0;
}
