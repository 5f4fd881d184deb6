#include "LauncherBadge.h"

#include "LogCategories.h"

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>

using namespace Qt::StringLiterals;

namespace {
// Answers the docks' Query() with what the last Update announced.
class LauncherEntryAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.Unity.LauncherEntry")

public:
    explicit LauncherEntryAdaptor(LauncherBadge* badge)
        : QDBusAbstractAdaptor(badge)
        , m_badge(badge)
    {
    }

public Q_SLOTS:
    QString Query(QVariantMap& properties)
    {
        properties = m_badge->properties();
        return QString::fromLatin1(LauncherBadge::appUri);
    }

Q_SIGNALS:
    // Sent by hand in LauncherBadge::setCount; declared so introspection shows it.
    void Update(const QString& app_uri, const QVariantMap& properties);

private:
    LauncherBadge* m_badge;
};
} // namespace

LauncherBadge::LauncherBadge(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    new LauncherEntryAdaptor(this);
    // Without the object the signal still goes out; only Query() goes unanswered.
    m_registered
        = m_bus.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportAdaptors);
    if (!m_registered)
        qCWarning(lcDiagnostics).noquote() << u"LauncherBadge: Không đăng ký được đối tượng D-Bus."_s;
}

LauncherBadge::~LauncherBadge()
{
    if (m_registered)
        m_bus.unregisterObject(QString::fromLatin1(objectPath));
}

void LauncherBadge::setCount(int count)
{
    count = std::max(count, 0);
    if (count == m_count)
        return;
    m_count = count;
    QDBusMessage update = QDBusMessage::createSignal(
        QString::fromLatin1(objectPath), QString::fromLatin1(interfaceName), u"Update"_s);
    update << QString::fromLatin1(appUri) << properties();
    m_bus.send(update);
}

QVariantMap LauncherBadge::properties() const
{
    return {
        { u"count"_s, qint64(m_count) },
        { u"count-visible"_s, m_count > 0 },
    };
}

#include "LauncherBadge.moc"
