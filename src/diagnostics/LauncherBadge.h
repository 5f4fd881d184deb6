#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

// The number on the application's launcher icon, through com.canonical.Unity.LauncherEntry as
// KDE Plasma's task manager and GNOME docks (Dash to Dock, Ubuntu Dock) read it. A dock that
// starts later asks with Query() and gets the current count.
class LauncherBadge : public QObject
{
    Q_OBJECT

public:
    static constexpr auto interfaceName = "com.canonical.Unity.LauncherEntry";
    static constexpr auto objectPath = "/com/orlund/Tessaro/LauncherEntry";
    static constexpr auto appUri = "application://com.orlund.Tessaro.desktop";

    explicit LauncherBadge(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~LauncherBadge() override;

    int count() const { return m_count; }
    // Announces the count on the bus when it changed; 0 hides the number. Negative counts as 0.
    void setCount(int count);

    // The properties announced for the current count: "count" and "count-visible".
    QVariantMap properties() const;

private:
    QDBusConnection m_bus;
    bool m_registered = false;
    int m_count = 0;
};
