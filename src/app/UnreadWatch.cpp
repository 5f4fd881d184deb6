#include "app/UnreadWatch.h"

#include "app/WindowActivation.h"
#include "diagnostics/LauncherBadge.h"
#include "diagnostics/NotificationService.h"
#include "screens/AccountRail.h"
#include "screens/MainWidget.h"
#include "screens/PageRail.h"
#include "storage/DataStore.h"
#include "viewmodels/AccountsViewModel.h"
#include "viewmodels/PagesViewModel.h"
#include "viewmodels/UnreadPoller.h"

#include <QHash>
#include <QSettings>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {
QString keyOf(const QUuid& pageRecordId)
{
    return pageRecordId.toString(QUuid::WithoutBraces);
}
} // namespace

UnreadWatch::UnreadWatch(MainWidget& mainWidget, QWidget& window, DataStore& store, UnreadPoller& poller,
    NotificationService& notifications, LauncherBadge& launcher, QObject* parent)
    : QObject(parent)
    , m_mainWidget(mainWidget)
    , m_pageRail(*qobject_cast<PageRail*>(mainWidget.pageRail()))
    , m_accountRail(*qobject_cast<AccountRail*>(mainWidget.accountRail()))
    , m_window(window)
    , m_store(store)
    , m_poller(poller)
    , m_notifications(notifications)
    , m_launcher(launcher)
{
    for (const QString& id : QSettings().value(QLatin1StringView(mutedPagesKey)).toStringList()) {
        if (const QUuid uuid(id); !uuid.isNull())
            m_muted.insert(uuid);
    }
    m_pageRail.setMutedPages(m_muted);
    connect(&m_pageRail, &PageRail::muteRequested, this, &UnreadWatch::setMuted);

    connect(&m_poller, &UnreadPoller::unreadCountsChanged, this, &UnreadWatch::refreshCounts);
    // The sums follow the stored lists too: a deleted Page's count leaves its account's at once,
    // an undone deletion brings it back. Queued, once the store has the change.
    connect(&m_mainWidget.pagesViewModel(), &PagesViewModel::pagesChanged, this, &UnreadWatch::refreshCounts,
        Qt::QueuedConnection);
    connect(&m_mainWidget.accountsViewModel(), &AccountsViewModel::accountsChanged, this,
        &UnreadWatch::refreshCounts, Qt::QueuedConnection);
    connect(&m_poller, &UnreadPoller::newMessage, this, &UnreadWatch::announce);
    connect(&m_notifications, &NotificationService::activated, this, &UnreadWatch::openPage);
    connect(&m_poller, &UnreadPoller::tokenRejected, this,
        [this](const PageConfig& page) { m_mainWidget.pagesViewModel().setConnected(page.id, false); });
    connect(&m_poller, &UnreadPoller::tokenAccepted, this,
        [this](const PageConfig& page) { m_mainWidget.pagesViewModel().setConnected(page.id, true); });
    connect(&m_mainWidget.pagesViewModel(), &PagesViewModel::selectedPageChanged, this,
        &UnreadWatch::followShownPage);
    followShownPage();
    refreshCounts();
}

void UnreadWatch::followShownPage()
{
    const auto page = m_mainWidget.pagesViewModel().selectedPage();
    m_poller.setShownPage(page ? std::optional<QUuid>(page->id) : std::nullopt);
}

void UnreadWatch::refreshCounts()
{
    QHash<QUuid, int> byPage;
    QHash<QUuid, int> byAccount;
    int total = 0;
    for (const PageConfig& page : m_store.loadPages()) {
        const int count = m_poller.unreadCount(page.id);
        if (count <= 0)
            continue;
        byPage.insert(page.id, count);
        byAccount[page.accountId] += count;
        total += count;
    }
    m_pageRail.setUnreadCounts(byPage);
    m_accountRail.setUnreadCounts(byAccount);
    // Shown as "(3) — Tessaro": the display name follows the title.
    m_window.setWindowTitle(total > 0 ? u"(%1)"_s.arg(total) : QString());
    m_launcher.setCount(total);
}

void UnreadWatch::announce(const PageConfig& page, const QString& sender, const QString& text)
{
    if (m_muted.contains(page.id))
        return;
    // On screen already: the user sees it come in.
    const auto shown = m_mainWidget.pagesViewModel().selectedPage();
    if (shown && shown->id == page.id && m_window.isActiveWindow())
        return;
    const QString body = sender.isEmpty() ? text : sender + u": "_s + text;
    m_notifications.notify(keyOf(page.id), page.pageName, body, m_store.localAvatarPath(page.pageId));
}

void UnreadWatch::openPage(const QString& key)
{
    const QUuid id(key);
    std::optional<PageConfig> page;
    for (const PageConfig& stored : m_store.loadPages()) {
        if (stored.id == id)
            page = stored;
    }
    WindowActivation::bringForward(m_window);
    if (!page)
        return;
    AccountsViewModel& accounts = m_mainWidget.accountsViewModel();
    for (const Account& account : accounts.accounts()) {
        if (account.id == page->accountId)
            accounts.selectAccount(account);
    }
    PagesViewModel& pages = m_mainWidget.pagesViewModel();
    for (const PageConfig& listed : pages.pages()) {
        if (listed.id == page->id)
            pages.selectPage(listed);
    }
}

void UnreadWatch::setMuted(const PageConfig& page, bool muted)
{
    if (muted)
        m_muted.insert(page.id);
    else
        m_muted.remove(page.id);
    QStringList ids;
    for (const QUuid& id : std::as_const(m_muted))
        ids << keyOf(id);
    ids.sort();
    QSettings().setValue(QLatin1StringView(mutedPagesKey), ids);
    m_pageRail.setMutedPages(m_muted);
}
