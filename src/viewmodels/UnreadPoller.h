#pragma once

#include "core/Scheduler.h"
#include "graph/MetaGraphClient.h"
#include "graph/MetaGraphTimeouts.h"
#include "records/Account.h"
#include "records/PageConfig.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <chrono>
#include <optional>

class DataStore;

// Learns every stored Page's unread conversations from the Graph API, without loading an inbox.
//
// Pace: the poller ticks every 15 s. Each account's Pages are asked in one batch request per
// round, a round every 60 s (4 ticks); the Page on screen (setShownPage) is asked on its own at
// every tick in between. The Pages and accounts are read from the store at every tick, so added
// and removed ones are followed. An account never has two requests out at once: a tick that finds
// it busy leaves it alone.
//
// Back-off, per account: a transport failure, a rate-limit answer (4, 17, 32, 341, 613), usage
// above 90 % or a time to regain access in the usage headers postpone its next round by 2 min,
// doubling up to 16 min, and never by less than the regain time; one clean round brings the
// normal pace back.
//
// What comes out: unreadCount() per Page (conversations with unread messages among the latest
// 25), unreadCountsChanged() when one changed, newMessage() for each conversation whose update
// time advanced with unread messages whose latest message is not the Page's own. The first answer
// for a Page (after start, or once a Page is added) only sets the baseline. tokenRejected() once
// when the service refuses a Page's token, tokenAccepted() when a refused Page answers again.
// The poller never changes the store's records.
//
// The preference "unread_polling" (bool, default true), read at construction, turns it all off.
// Offline (setOnline(false)) no request goes out; going online polls at once. Main thread only.
class UnreadPoller : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds tickInterval = std::chrono::seconds(15);
    static constexpr int ticksPerRound = 4;
    static constexpr std::chrono::minutes firstBackoff { 2 };
    static constexpr std::chrono::minutes longestBackoff { 16 };
    static constexpr int usageLimitPercent = 90;
    static constexpr int conversationsPerPage = 25;

    UnreadPoller(
        DataStore& store, Scheduler scheduler, MetaGraphTimeouts timeouts = {}, QObject* parent = nullptr);
    ~UnreadPoller() override;

    // False when the "unread_polling" preference was off at construction.
    bool isEnabled() const { return m_enabled; }

    // Conversations with unread messages of the Page with this record id (0 when not known).
    int unreadCount(const QUuid& pageRecordId) const;

    // The Page on screen, asked every tick; none for no Page.
    void setShownPage(std::optional<QUuid> pageRecordId);
    void setOnline(bool online);
    bool isOnline() const { return m_online; }
    // A round for every account at once (after a wake from suspend, on going online), but for
    // accounts busy with a round or held back by the service's rate limit.
    void pollNow();

Q_SIGNALS:
    void unreadCountsChanged();
    void newMessage(const PageConfig& page, const QString& sender, const QString& text);
    void tokenRejected(const PageConfig& page);
    void tokenAccepted(const PageConfig& page);

private:
    struct PageState
    {
        bool baselineSet = false;
        bool rejected = false;
        int unread = 0;
        QHash<QString, QDateTime> updated; // conversation id -> updated_time
    };

    struct AccountState
    {
        bool busy = false;
        qint64 nextRoundTick = 0;
        int backoffLevel = 0;
        // The service itself asked for the pause (rate limit, usage): pollNow() respects it.
        bool heldByService = false;
        // Before this tick no request goes out (a back-off).
        qint64 resumeTick = 0;
        // The Page whose token was refused as the batch's own token; another one goes first.
        QUuid refusedFallback;
    };

    // What the latest-message requests of a round met.
    struct Announced
    {
        MetaGraphClient::Usage usage;
        bool rateLimited = false;
    };

    // A conversation whose latest message is fetched, and its update time before this round.
    struct Changed
    {
        QString conversationId;
        std::optional<QDateTime> before;
    };

    // A Page with its token, as one round asks it.
    struct Target
    {
        PageConfig page;
        QString token;
    };

    void scheduleTick();
    void tick();
    void startPoll(const Account& account, const QList<PageConfig>& pages);
    QCoro::Task<> poll(Account account, QList<PageConfig> pages);
    // Fetches the latest message of each changed conversation (changed[i] of targets[i]) and
    // announces those from someone else than the Page.
    QCoro::Task<Announced> announce(
        MetaGraphClient* client, QList<Target> targets, QList<QList<Changed>> changed);
    void tokenRefused(const PageConfig& page);
    void backOff(const QUuid& accountId, std::chrono::minutes atLeast, bool byService);
    void forgetRemovedPages(const QList<PageConfig>& pages);
    // The stored accounts; the clients of accounts that are gone are dropped.
    QList<Account> storedAccounts();
    // The account's client, kept from round to round (its connections with it) while the
    // batch's own token, the account's proxy and the Graph address stay the same.
    MetaGraphClient* clientFor(const Account& account, const QString& token);

    DataStore& m_store;
    Scheduler m_scheduler;
    MetaGraphTimeouts m_timeouts;
    bool m_enabled = true;
    bool m_online = true;
    qint64 m_now = -1; // the number of the latest tick
    std::optional<QUuid> m_shownPage;
    QHash<QUuid, PageState> m_pages;
    QHash<QUuid, AccountState> m_accounts;
    struct KeptClient
    {
        QPointer<MetaGraphClient> client;
        QString token;
        Account account;
    };
    QHash<QUuid, KeptClient> m_clients;
};
