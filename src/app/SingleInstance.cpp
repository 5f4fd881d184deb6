#include "app/SingleInstance.h"

#include "app/WindowActivation.h"
#include "diagnostics/LogCategories.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMessageBox>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// RequestName's flag and answers (the D-Bus specification's values).
constexpr uint doNotQueue = 4;
constexpr uint primaryOwner = 1;
constexpr uint alreadyOwner = 4;

// A running process that owns the name but does not answer within this is taken as not there.
constexpr int activateTimeoutMs = 5'000;

// org.freedesktop.Application as the desktop calls it on applications it starts through D-Bus.
class ApplicationAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    ApplicationAdaptor(QObject* parent, std::function<void()> activate)
        : QDBusAbstractAdaptor(parent)
        , m_activate(std::move(activate))
    {
    }

public Q_SLOTS:
    void Activate(const QVariantMap& platform_data)
    {
        Q_UNUSED(platform_data);
        m_activate();
    }

private:
    std::function<void()> m_activate;
};

} // namespace

SingleInstance::SingleInstance(const QString& dataFolder, Scheduler scheduler, QObject* parent)
    : QObject(parent)
    , m_lock(dataFolder + u'/' + QString::fromLatin1(lockFileName))
    , m_scheduler(std::move(scheduler))
{
    // Only a lock whose process is gone (or from before a reboot) is stale; by default a lock
    // older than 30 seconds would count as stale even while its process still runs.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim()
{
    if (m_lock.tryLock(0))
        return true;
    if (m_lock.error() == QLockFile::LockFailedError)
        return false;
    qCCritical(lcInstance).noquote() << u"SingleInstance: Không tạo được tệp khóa '"_s + m_lock.fileName()
            + u"'; Tessaro vẫn mở nhưng không biết có lần mở nào khác đang chạy hay không."_s;
    return true;
}

void SingleInstance::serve(QWidget& window)
{
    m_window = &window;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCDebug(lcInstance) << "no session bus; the lock file alone keeps a second start out";
        return;
    }
    // Exported before the name is asked for, so that no call to the name finds nothing there.
    new ApplicationAdaptor(this, [this] { activate(); });
    if (!bus.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportAdaptors)) {
        qCCritical(lcInstance).noquote() << u"SingleInstance: Không đăng ký được "_s
                + QString::fromLatin1(objectPath) + u" trên bus phiên."_s;
        return;
    }
    requestName();
}

void SingleInstance::requestName()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s, u"org.freedesktop.DBus"_s, u"RequestName"_s);
    call << QString::fromLatin1(busName) << doNotQueue;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<uint> reply = *finished;
        if (reply.isError()) {
            qCCritical(lcInstance).noquote() << u"SingleInstance: Không nhận được tên "_s
                    + QString::fromLatin1(busName) + u" trên bus phiên: "_s + reply.error().message();
        } else if (reply.value() == primaryOwner || reply.value() == alreadyOwner) {
            qCDebug(lcInstance) << "bus name taken";
        } else {
            // Another Tessaro on this bus, on a data folder of its own, has the name.
            qCInfo(lcInstance).noquote() << u"SingleInstance: Tên "_s + QString::fromLatin1(busName)
                    + u" đã thuộc về một Tessaro khác trên bus phiên này."_s;
        }
    });
}

void SingleInstance::activate()
{
    qCInfo(lcInstance).noquote()
        << u"SingleInstance: Tessaro được mở thêm một lần; cửa sổ đang mở được đưa lên trước."_s;
    if (m_window)
        WindowActivation::bringForward(*m_window);
}

void SingleInstance::handOver()
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        showRunningElsewhere(u"không có bus phiên để gọi nó"_s);
        return;
    }
    askToActivate(attempts);
}

void SingleInstance::askToActivate(int attemptsLeft)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(busName),
        QString::fromLatin1(objectPath), u"org.freedesktop.Application"_s, u"Activate"_s);
    // Never started by the bus: a process started that way would be a second one on the folder.
    call.setAutoStartService(false);
    call << QVariantMap();
    auto* watcher
        = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, activateTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, attemptsLeft](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            answered(finished->reply(), attemptsLeft);
        });
}

void SingleInstance::answered(const QDBusMessage& reply, int attemptsLeft)
{
    if (reply.type() == QDBusMessage::ReplyMessage) {
        m_handedOver = true;
        qCInfo(lcInstance).noquote() << u"SingleInstance: Tessaro đang chạy ("_s + lockHolder()
                + u") đã được đưa lên trước; lần mở này kết thúc."_s;
        QCoreApplication::exit(0);
        return;
    }
    // Until the running process owns its name, the bus knows nobody by it.
    const bool nobodyYet = reply.errorName() == u"org.freedesktop.DBus.Error.ServiceUnknown"_s
        || reply.errorName() == u"org.freedesktop.DBus.Error.NameHasNoOwner"_s;
    if (nobodyYet && attemptsLeft > 1) {
        m_scheduler(retryDelay, this, [this, attemptsLeft] { askToActivate(attemptsLeft - 1); });
        return;
    }
    showRunningElsewhere(
        u"không có Tessaro nào trả lời trên bus phiên này ("_s + reply.errorMessage() + u')');
}

void SingleInstance::showRunningElsewhere(const QString& why)
{
    m_box = std::make_unique<QMessageBox>(QMessageBox::Information, QString::fromUtf8(runningElsewhereTitle),
        QString::fromUtf8(runningElsewhereText));
    m_box->setObjectName(u"runningElsewhereBox"_s);
    m_box->addButton(QString::fromUtf8(closeButtonText), QMessageBox::AcceptRole);
    connect(m_box.get(), &QDialog::finished, this, [] { QCoreApplication::exit(notHandedOverStatus); });
    // Not exec(): the event loop goes on, so a termination signal still ends the process.
    m_box->open();
    qCInfo(lcInstance).noquote() << u"SingleInstance: Thư mục dữ liệu đang được "_s + lockHolder()
            + u" dùng nhưng "_s + why + u"; Tessaro báo cho người dùng và không mở cửa sổ."_s;
}

QString SingleInstance::lockHolder() const
{
    qint64 pid = 0;
    QString hostName;
    QString appName;
    if (!m_lock.getLockInfo(&pid, &hostName, &appName))
        return u"một tiến trình khác"_s;
    return u"tiến trình "_s + QString::number(pid) + u" trên máy "_s + hostName;
}

#include "SingleInstance.moc"
