#pragma once

#include <QDBusConnection>
#include <QObject>

class QDBusServiceWatcher;
class QDBusVariant;

// The desktop's colour-scheme preference, read from xdg-desktop-portal's Settings interface
// ("org.freedesktop.appearance" "color-scheme") and kept up to date from its SettingChanged
// signal. Without a portal the preference is NoPreference.
class AppearancePortalClient : public QObject
{
    Q_OBJECT

public:
    enum class Preference { NoPreference = 0, PreferDark = 1, PreferLight = 2 };
    Q_ENUM(Preference)

    static constexpr auto service = "org.freedesktop.portal.Desktop";
    static constexpr auto path = "/org/freedesktop/portal/desktop";
    static constexpr auto settingsInterface = "org.freedesktop.portal.Settings";
    static constexpr auto appearanceNamespace = "org.freedesktop.appearance";
    static constexpr auto colorSchemeKey = "color-scheme";

    // Talks to the session bus. Nothing happens until start().
    explicit AppearancePortalClient(QObject* parent = nullptr);
    ~AppearancePortalClient() override;

    // Reads the preference (at once when the portal is running, in the background otherwise)
    // and starts watching it. Needs the application object; later calls do nothing.
    void start();
    bool isStarted() const { return m_started; }

    Preference preference() const { return m_preference; }

Q_SIGNALS:
    void preferenceChanged(AppearancePortalClient::Preference preference);

private Q_SLOTS:
    void onSettingChanged(const QString& settingNamespace, const QString& key, const QDBusVariant& value);

private:
    void readNow();
    void readInBackground();
    void setPreference(Preference preference);
    static Preference preferenceFromValue(const QVariant& value);

    QDBusConnection m_bus;
    QDBusServiceWatcher* m_watcher = nullptr;
    Preference m_preference = Preference::NoPreference;
    bool m_started = false;
};
