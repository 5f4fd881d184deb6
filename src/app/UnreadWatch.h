#pragma once

#include "records/PageConfig.h"

#include <QObject>
#include <QSet>
#include <QUuid>

class AccountRail;
class DataStore;
class LauncherBadge;
class MainWidget;
class NotificationService;
class PageRail;
class QWidget;
class UnreadPoller;

// Brings what the poller learns to the user: the count bubbles on the rails, the total in the
// window title and on the launcher, a desktop notification for a new customer message on a Page
// that is not on screen (unless the Page is muted), the Page's inbox when the notification is
// clicked, and the warning state of a Page whose token the service refused. The muted Pages are
// the preference "muted_pages" (their record ids).
class UnreadWatch : public QObject
{
    Q_OBJECT

public:
    static constexpr auto mutedPagesKey = "muted_pages";

    UnreadWatch(MainWidget& mainWidget, QWidget& window, DataStore& store, UnreadPoller& poller,
        NotificationService& notifications, LauncherBadge& launcher, QObject* parent = nullptr);

private:
    void refreshCounts();
    void announce(const PageConfig& page, const QString& sender, const QString& text);
    void openPage(const QString& key);
    void setMuted(const PageConfig& page, bool muted);
    void followShownPage();

    MainWidget& m_mainWidget;
    PageRail& m_pageRail;
    AccountRail& m_accountRail;
    QWidget& m_window;
    DataStore& m_store;
    UnreadPoller& m_poller;
    NotificationService& m_notifications;
    LauncherBadge& m_launcher;
    QSet<QUuid> m_muted;
};
