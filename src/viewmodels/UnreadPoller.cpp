#include "viewmodels/UnreadPoller.h"

#include "diagnostics/LogCategories.h"
#include "storage/DataStore.h"

#include <QPointer>
#include <QScopeGuard>
#include <QSet>
#include <QSettings>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString pollingKey = u"unread_polling"_s;

QString conversationsUrl(const QString& pageId)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(pageId))
        % u"/conversations?fields=unread_count,updated_time&limit="_s
        % QString::number(UnreadPoller::conversationsPerPage);
}

QString latestMessageUrl(const QString& conversationId)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(conversationId))
        % u"/messages?fields=message,from&limit=1"_s;
}

// An error as a log line may show it: without any of the tokens the round carried.
QString loggable(const AppError& error, const QStringList& tokens)
{
    QString message = error.message;
    for (const QString& token : tokens)
        message = MetaGraphClient::redact(message, token);
    return error.domain % u' ' % QString::number(error.code) % u": "_s % message;
}

} // namespace

UnreadPoller::UnreadPoller(DataStore& store, Scheduler scheduler, MetaGraphTimeouts timeouts, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_scheduler(std::move(scheduler))
    , m_timeouts(timeouts)
    , m_enabled(QSettings().value(pollingKey, true).toBool())
{
    if (m_enabled)
        m_scheduler(std::chrono::milliseconds(0), this, [this] {
            ++m_now;
            tick();
        });
}

UnreadPoller::~UnreadPoller() = default;

int UnreadPoller::unreadCount(const QUuid& pageRecordId) const
{
    return m_pages.value(pageRecordId).unread;
}

void UnreadPoller::setShownPage(std::optional<QUuid> pageRecordId)
{
    m_shownPage = pageRecordId;
}

void UnreadPoller::setOnline(bool online)
{
    if (m_online == online)
        return;
    m_online = online;
    if (online)
        pollNow();
}

void UnreadPoller::pollNow()
{
    if (!m_enabled || !m_online)
        return;
    const QList<PageConfig> pages = m_store.loadPages();
    forgetRemovedPages(pages);
    const QList<Account> accounts = storedAccounts();
    for (const Account& account : accounts) {
        AccountState& state = m_accounts[account.id];
        if (state.busy || (state.heldByService && m_now < state.resumeTick))
            continue;
        state.nextRoundTick = m_now + ticksPerRound;
        state.resumeTick = 0;
        QList<PageConfig> own;
        for (const PageConfig& page : pages)
            if (page.accountId == account.id)
                own.append(page);
        startPoll(account, own);
    }
}

void UnreadPoller::scheduleTick()
{
    m_scheduler(tickInterval, this, [this] {
        ++m_now;
        tick();
    });
}

void UnreadPoller::tick()
{
    scheduleTick();
    if (!m_online)
        return;
    const QList<PageConfig> pages = m_store.loadPages();
    forgetRemovedPages(pages);
    const QList<Account> accounts = storedAccounts();
    for (const Account& account : accounts) {
        AccountState& state = m_accounts[account.id];
        if (state.busy || m_now < state.resumeTick)
            continue;
        QList<PageConfig> own;
        for (const PageConfig& page : pages) {
            if (page.accountId != account.id)
                continue;
            if (m_now >= state.nextRoundTick || page.id == m_shownPage)
                own.append(page);
        }
        if (m_now >= state.nextRoundTick)
            state.nextRoundTick = m_now + ticksPerRound;
        startPoll(account, own);
    }
}

QList<Account> UnreadPoller::storedAccounts()
{
    const QList<Account> accounts = m_store.loadAccounts();
    // The client of an account that is gone goes with it.
    m_clients.removeIf([&](const QHash<QUuid, KeptClient>::iterator it) {
        const bool gone = std::ranges::none_of(accounts, [&](const Account& a) { return a.id == it.key(); });
        if (gone && it->client)
            it->client->deleteLater();
        return gone;
    });
    return accounts;
}

MetaGraphClient* UnreadPoller::clientFor(const Account& account, const QString& token)
{
    KeptClient& kept = m_clients[account.id];
    if (kept.client && kept.token == token && kept.account == account
        && kept.client->baseUrl() == MetaGraphClient::graphBaseUrl())
        return kept.client;
    // A round of this account is never out while it asks for its client, so nothing awaits
    // the one it replaces.
    if (kept.client)
        kept.client->deleteLater();
    kept = { new MetaGraphClient(token, account, m_timeouts, this), token, account };
    return kept.client;
}

void UnreadPoller::forgetRemovedPages(const QList<PageConfig>& pages)
{
    QSet<QUuid> stored;
    for (const PageConfig& page : pages)
        stored.insert(page.id);
    bool countsChanged = false;
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        if (stored.contains(it.key())) {
            ++it;
            continue;
        }
        countsChanged = countsChanged || it->unread != 0;
        it = m_pages.erase(it);
    }
    if (countsChanged)
        Q_EMIT unreadCountsChanged();
}

void UnreadPoller::startPoll(const Account& account, const QList<PageConfig>& pages)
{
    if (pages.isEmpty())
        return;
    m_accounts[account.id].busy = true;
    QCoro::connect(poll(account, pages), this, [] {});
}

void UnreadPoller::backOff(const QUuid& accountId, std::chrono::minutes atLeast, bool byService)
{
    AccountState& state = m_accounts[accountId];
    state.backoffLevel = std::min(state.backoffLevel + 1, 4);
    const auto doubled
        = std::min<std::chrono::minutes>(firstBackoff * (1 << (state.backoffLevel - 1)), longestBackoff);
    const auto delay = std::max<std::chrono::milliseconds>(doubled, atLeast);
    // Whole ticks, plus the one under way, so that the pause is never shorter than asked.
    const qint64 ticks = (delay.count() + tickInterval.count() - 1) / tickInterval.count() + 1;
    state.resumeTick = m_now + ticks;
    state.nextRoundTick = state.resumeTick;
    state.heldByService = byService;
    qCInfo(lcViewModels).noquote() << "Unread polling of account" << accountId.toString(QUuid::WithoutBraces)
                                   << "pauses for" << delay.count() / 1000 << "s";
}

void UnreadPoller::tokenRefused(const PageConfig& page)
{
    PageState& state = m_pages[page.id];
    if (state.rejected)
        return;
    state.rejected = true;
    Q_EMIT tokenRejected(page);
}

QCoro::Task<> UnreadPoller::poll(Account account, QList<PageConfig> pages)
{
    QPointer<UnreadPoller> self(this);
    const std::weak_ptr<void> storeAlive = m_store.lifetime();
    const QUuid accountId = account.id;
    const auto idle = qScopeGuard([self, accountId] {
        if (self)
            self->m_accounts[accountId].busy = false;
    });

    QList<Target> targets;
    for (const PageConfig& page : std::as_const(pages)) {
        const Result<QString> token = co_await m_store.pageToken(page.id);
        if (!self || storeAlive.expired())
            co_return;
        if (!token)
            qCCritical(lcViewModels).noquote()
                << "Unread polling skips a Page whose token cannot be read:" << loggable(token.error(), {});
        else if (!token->isEmpty())
            targets.append(Target { page, *token });
    }
    if (targets.isEmpty())
        co_return;
    QStringList tokens;
    for (const Target& target : std::as_const(targets))
        tokens.append(target.token);

    const Result<Account> withPassword = co_await m_store.withProxyPassword(account);
    if (!self || storeAlive.expired())
        co_return;
    if (!withPassword) {
        qCCritical(lcViewModels).noquote()
            << "Unread polling cannot read the proxy password:" << loggable(withPassword.error(), tokens);
        backOff(accountId, std::chrono::minutes(0), false);
        co_return;
    }

    // The batch's own token is that of a Page whose token was not refused, when there is one.
    const QUuid refusedFallback = m_accounts.value(accountId).refusedFallback;
    qsizetype fallback = 0;
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const PageConfig& page = targets.at(i).page;
        if (page.id != refusedFallback && !m_pages.value(page.id).rejected) {
            fallback = i;
            break;
        }
    }
    const Target fallbackTarget = targets.at(fallback);

    QList<MetaGraphClient::BatchOperation> operations;
    for (const Target& target : std::as_const(targets))
        operations.append(
            MetaGraphClient::BatchOperation { conversationsUrl(target.page.pageId), target.token });

    MetaGraphClient* client = clientFor(*withPassword, fallbackTarget.token);
    const auto answers = co_await client->batch(operations);
    if (!self)
        co_return;

    if (!answers) {
        const AppError& error = answers.error();
        if (MetaGraphClient::isTokenRejected(error)) {
            // The batch's own token was refused: its Page's token is; another Page goes first
            // at the next tick.
            tokenRefused(fallbackTarget.page);
            if (!self)
                co_return;
            m_accounts[accountId].refusedFallback = fallbackTarget.page.id;
            // Another Page whose token was not refused tries again at the next tick.
            const bool anotherToTry = std::ranges::any_of(
                targets, [this](const Target& target) { return !m_pages.value(target.page.id).rejected; });
            if (anotherToTry)
                m_accounts[accountId].nextRoundTick = m_now + 1;
            co_return;
        }
        qCCritical(lcViewModels).noquote()
            << "Unread polling of account" << accountId.toString(QUuid::WithoutBraces)
            << "failed:" << loggable(error, tokens);
        backOff(accountId, std::chrono::minutes(0), MetaGraphClient::isRateLimited(error));
        co_return;
    }

    MetaGraphClient::Usage usage;
    bool rateLimited = false;
    bool countsChanged = false;
    QList<Target> changedTargets;
    QList<QList<Changed>> changed;
    for (qsizetype i = 0; i < answers->size() && i < targets.size(); ++i) {
        const MetaGraphClient::BatchAnswer& answer = answers->at(i);
        const PageConfig& page = targets.at(i).page;
        usage = usage.merged(answer.usage);
        if (!answer.completed)
            continue;
        if (answer.error) {
            if (MetaGraphClient::isTokenRejected(*answer.error))
                tokenRefused(page);
            else if (MetaGraphClient::isRateLimited(*answer.error))
                rateLimited = true;
            else
                qCCritical(lcViewModels).noquote()
                    << "Unread polling of a Page failed:" << loggable(*answer.error, tokens);
            if (!self)
                co_return;
            continue;
        }
        const auto conversations = MetaGraphClient::decodeConversations(answer.body);
        if (!conversations) {
            qCCritical(lcViewModels).noquote() << "Unread polling got conversations it cannot read:"
                                               << loggable(conversations.error(), tokens);
            continue;
        }
        if (m_pages.value(page.id).rejected) {
            m_pages[page.id].rejected = false;
            if (m_accounts.value(accountId).refusedFallback == page.id)
                m_accounts[accountId].refusedFallback = {};
            Q_EMIT tokenAccepted(page);
            if (!self)
                co_return;
        }

        PageState& state = m_pages[page.id];
        QHash<QString, QDateTime> updated;
        QList<Changed> news;
        int unread = 0;
        for (const MetaGraphClient::ConversationSummary& conversation : *conversations) {
            updated.insert(conversation.id, conversation.updatedTime);
            if (conversation.unreadCount <= 0)
                continue;
            ++unread;
            const auto before = state.updated.constFind(conversation.id);
            if (!state.baselineSet)
                continue;
            if (before == state.updated.cend())
                news.append(Changed { conversation.id, std::nullopt });
            else if (conversation.updatedTime > *before)
                news.append(Changed { conversation.id, *before });
        }
        state.baselineSet = true;
        state.updated = std::move(updated);
        if (state.unread != unread) {
            state.unread = unread;
            countsChanged = true;
        }
        if (!news.isEmpty()) {
            changedTargets.append(targets.at(i));
            changed.append(std::move(news));
        }
    }
    if (countsChanged)
        Q_EMIT unreadCountsChanged();
    if (!self)
        co_return;

    if (!changedTargets.isEmpty()) {
        const Announced announced = co_await announce(client, changedTargets, changed);
        if (!self)
            co_return;
        usage = usage.merged(announced.usage);
        rateLimited = rateLimited || announced.rateLimited;
    }

    if (rateLimited || usage.highestPercent > usageLimitPercent || usage.regainAccess.count() > 0) {
        backOff(accountId, usage.regainAccess, true);
    } else {
        AccountState& state = m_accounts[accountId];
        state.backoffLevel = 0;
        state.heldByService = false;
    }
}

QCoro::Task<UnreadPoller::Announced> UnreadPoller::announce(
    MetaGraphClient* client, QList<Target> targets, QList<QList<Changed>> changed)
{
    QPointer<UnreadPoller> self(this);
    QList<MetaGraphClient::BatchOperation> operations;
    QList<QPair<qsizetype, Changed>> asked; // target index, conversation
    QStringList tokens;
    for (qsizetype i = 0; i < targets.size(); ++i) {
        tokens.append(targets.at(i).token);
        for (const Changed& conversation : changed.at(i)) {
            operations.append(MetaGraphClient::BatchOperation {
                latestMessageUrl(conversation.conversationId), targets.at(i).token });
            asked.append({ i, conversation });
        }
    }

    Announced announced;
    const auto answers = co_await client->batch(operations);
    if (!self)
        co_return announced;

    // A conversation whose latest message could not be read keeps its earlier time, so that the
    // next round asks again.
    const auto askAgain = [this](const PageConfig& page, const Changed& conversation) {
        PageState& state = m_pages[page.id];
        if (conversation.before)
            state.updated.insert(conversation.conversationId, *conversation.before);
        else
            state.updated.remove(conversation.conversationId);
    };
    if (!answers) {
        qCCritical(lcViewModels).noquote()
            << "Unread polling cannot read the latest messages:" << loggable(answers.error(), tokens);
        announced.rateLimited = MetaGraphClient::isRateLimited(answers.error());
        for (const auto& [index, conversation] : std::as_const(asked))
            askAgain(targets.at(index).page, conversation);
        co_return announced;
    }

    for (qsizetype i = 0; i < answers->size() && i < asked.size(); ++i) {
        const MetaGraphClient::BatchAnswer& answer = answers->at(i);
        const auto& [index, conversation] = asked.at(i);
        const PageConfig& page = targets.at(index).page;
        announced.usage = announced.usage.merged(answer.usage);
        if (!answer.completed || answer.error) {
            if (answer.error && MetaGraphClient::isRateLimited(*answer.error))
                announced.rateLimited = true;
            askAgain(page, conversation);
            continue;
        }
        const auto messages = MetaGraphClient::decodeLatestMessages(answer.body);
        if (!messages) {
            qCCritical(lcViewModels).noquote()
                << "Unread polling got a message it cannot read:" << loggable(messages.error(), tokens);
            continue;
        }
        if (messages->isEmpty() || messages->first().senderId == page.pageId)
            continue;
        Q_EMIT newMessage(page, messages->first().senderName, messages->first().text);
        if (!self)
            co_return announced;
    }
    co_return announced;
}
