#pragma once

#include <QObject>
#include <atomic>
#include <memory>

class QThread;
class FakePortalSettings;

// A stand-in for xdg-desktop-portal on the (private) session bus: owns
// org.freedesktop.portal.Desktop, serves org.freedesktop.portal.Settings Read/ReadOne/ReadAll
// for "org.freedesktop.appearance" "color-scheme" and emits SettingChanged when the scheme is
// set. It answers from a thread of its own over a connection of its own, so the code under test
// may call it synchronously from the main thread.
class FakePortal : public QObject
{
    Q_OBJECT

public:
    // colorScheme: 0 no preference, 1 prefer dark, 2 prefer light.
    explicit FakePortal(uint colorScheme = 0, QObject* parent = nullptr);
    ~FakePortal() override;

    // Takes the portal's bus name; false when the bus or the name is not available.
    bool start();
    // Gives the name up again (as a portal that exits).
    void stop();
    bool isRunning() const { return m_running; }

    uint colorScheme() const { return m_colorScheme.load(); }
    // Stores the scheme and emits SettingChanged for it.
    void setColorScheme(uint colorScheme);

    // Behave like a portal older than version 2, which has only Read.
    void setReadOneSupported(bool supported) { m_readOneSupported.store(supported); }
    // Number of Read/ReadOne/ReadAll calls answered so far.
    int readCount() const { return m_readCount.load(); }

private:
    friend class FakePortalSettings;

    std::atomic<uint> m_colorScheme;
    std::atomic<bool> m_readOneSupported { true };
    std::atomic<int> m_readCount { 0 };
    QString m_connectionName;
    QThread* m_thread = nullptr;
    FakePortalSettings* m_settings = nullptr;
    bool m_running = false;
};
