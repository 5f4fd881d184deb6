#include "viewmodels/PagesViewModel.h"

#include "diagnostics/LogCategories.h"
#include "graph/MetaGraphClient.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
QString pictureFailurePrefix(const PageConfig& page)
{
    return u"PagesVM: Lỗi tải avatar trang "_s + page.pageName;
}

QString duplicateMessage(const QString& pageName)
{
    return u"Page \""_s + pageName + u"\" đã tồn tại trong tài khoản này."_s;
}
} // namespace

PagesViewModel::PagesViewModel(DataStore& store, QObject* parent, MetaGraphTimeouts graphTimeouts)
    : QObject(parent)
    , m_store(store)
    , m_graphTimeouts(graphTimeouts)
{
}

void PagesViewModel::setPages(QList<PageConfig> pages)
{
    if (m_pages == pages)
        return;
    m_pages = std::move(pages);
    Q_EMIT pagesChanged();
}

void PagesViewModel::setSelectedPage(const std::optional<PageConfig>& page)
{
    if (m_selectedPage == page)
        return;
    m_selectedPage = page;
    Q_EMIT selectedPageChanged();
}

void PagesViewModel::setIsVerifying(bool verifying)
{
    if (m_isVerifying == verifying)
        return;
    m_isVerifying = verifying;
    Q_EMIT isVerifyingChanged();
}

void PagesViewModel::setVerifyError(const std::optional<QString>& error)
{
    if (m_verifyError == error)
        return;
    m_verifyError = error;
    Q_EMIT verifyErrorChanged();
}

void PagesViewModel::loadPages(const QUuid& accountId)
{
    m_currentAccountId = accountId;
    setPages(m_store.pages(accountId));
    // A selection still in the list keeps its value; it is not swapped for the fresh copy.
    if (m_selectedPage && std::none_of(m_pages.cbegin(), m_pages.cend(), [&](const PageConfig& p) {
            return p.id == m_selectedPage->id;
        }))
        setSelectedPage(std::nullopt);

    // The account only lends its proxy to the downloads.
    std::optional<Account> account;
    const QList<Account> accounts = m_store.loadAccounts();
    const auto it = std::find_if(
        accounts.cbegin(), accounts.cend(), [&](const Account& a) { return a.id == accountId; });
    if (it != accounts.cend())
        account = *it;

    QList<PageConfig> missing;
    for (const PageConfig& page : std::as_const(m_pages)) {
        if (!QFileInfo::exists(m_store.localAvatarPath(page.pageId)))
            missing.append(page);
    }
    if (!missing.isEmpty())
        downloadMissingPictures(&m_store, std::move(missing), std::move(account), m_graphTimeouts, this);
}

QCoro::Task<> PagesViewModel::downloadMissingPictures(DataStore* store, QList<PageConfig> pages,
    std::optional<Account> account, MetaGraphTimeouts timeouts, QPointer<PagesViewModel> model)
{
    const std::weak_ptr<void> storeLifetime = store->lifetime();
    const auto failed = [](const PageConfig& page, const AppError& error) {
        qCCritical(lcViewModels).noquote() << pictureFailurePrefix(page) + u": "_s + error.message;
    };
    if (account) {
        // One read of the password for all the account's downloads.
        const Result<Account> withPassword = co_await store->withProxyPassword(*account);
        if (storeLifetime.expired())
            co_return;
        if (!withPassword) {
            for (const PageConfig& page : std::as_const(pages))
                failed(page, withPassword.error());
            co_return;
        }
        account = *withPassword;
    }
    for (const PageConfig& page : std::as_const(pages)) {
        const Result<QString> token = co_await store->pageToken(page.id);
        if (storeLifetime.expired())
            co_return;
        if (!token) {
            failed(page, token.error());
            continue;
        }
        // Each download runs on its own while the next token is read.
        auto client = std::make_shared<MetaGraphClient>(*token, account, timeouts);
        downloadPicture(std::move(client), store, page.pageId, pictureFailurePrefix(page), model);
    }
}

void PagesViewModel::clearPages()
{
    m_currentAccountId.reset();
    setPages({});
    setSelectedPage(std::nullopt);
}

QCoro::Task<> PagesViewModel::addPage(QString token, Account account)
{
    QPointer<PagesViewModel> self(this);
    setIsVerifying(true);
    setVerifyError(std::nullopt);
    const auto fail = [this](const QString& description) {
        qCCritical(lcViewModels).noquote() << u"PagesVM: Lỗi khi thêm trang: "_s + description;
        setVerifyError(description);
        setIsVerifying(false);
    };

    const Result<Account> requester = co_await m_store.withProxyPassword(account);
    if (!self)
        co_return;
    if (!requester) {
        fail(requester.error().message);
        co_return;
    }

    const AddOutcome outcome = co_await addOne(std::move(token), *requester, account.id);
    if (!self)
        co_return;
    if (outcome.duplicate) {
        setVerifyError(outcome.error);
        setIsVerifying(false);
        co_return;
    }
    if (!outcome.added) {
        fail(outcome.error.value_or(QString()));
        co_return;
    }
    setSelectedPage(outcome.added);
    setIsVerifying(false);
}

QCoro::Task<> PagesViewModel::addPages(QList<MetaGraphClient::ResolvedPage> pages, Account account)
{
    if (pages.isEmpty())
        co_return;
    QPointer<PagesViewModel> self(this);
    setIsVerifying(true);
    setVerifyError(std::nullopt);
    // The Pages not added, grouped by why, in the order the reasons first came up.
    QList<QPair<QString, QStringList>> failures;
    const auto failed
        = [&failures](const MetaGraphClient::ResolvedPage& page, const QString& reason, bool logged) {
              if (logged)
                  qCCritical(lcViewModels).noquote()
                      << u"PagesVM: Lỗi khi thêm trang "_s + page.name + u": "_s + reason;
              const auto group = std::find_if(
                  failures.begin(), failures.end(), [&](const auto& entry) { return entry.first == reason; });
              if (group != failures.end())
                  group->second.append(page.name);
              else
                  failures.append({ reason, QStringList { page.name } });
          };
    const QString duplicateReason = u"Đã có trong tài khoản này."_s;

    const Result<Account> requester = co_await m_store.withProxyPassword(account);
    if (!self)
        co_return;
    std::optional<PageConfig> firstAdded;
    for (const MetaGraphClient::ResolvedPage& page : std::as_const(pages)) {
        if (!requester) {
            failed(page, requester.error().message, true);
            continue;
        }
        // A Page the list names and the account has needs no question to be refused.
        if (std::any_of(
                m_pages.cbegin(), m_pages.cend(), [&](const PageConfig& p) { return p.pageId == page.id; })) {
            failed(page, duplicateReason, false);
            continue;
        }
        const AddOutcome outcome = co_await addOne(page.accessToken, *requester, account.id);
        if (!self)
            co_return;
        if (outcome.added) {
            if (!firstAdded)
                firstAdded = outcome.added;
        } else if (outcome.duplicate) {
            failed(page, duplicateReason, false);
        } else {
            failed(page, outcome.error.value_or(QString()), true);
        }
    }

    // The first of them, where the new Pages begin in the column, as the list showed them.
    if (firstAdded)
        setSelectedPage(firstAdded);
    if (!failures.isEmpty()) {
        QStringList lines;
        for (const auto& [reason, names] : std::as_const(failures)) {
            QStringList quoted;
            for (const QString& name : names)
                quoted.append(u"\""_s + name + u"\""_s);
            lines.append((names.size() == 1 ? u"Không thêm được Page "_s : u"Không thêm được các Page "_s)
                + quoted.join(u", "_s) + u": "_s + reason);
        }
        setVerifyError(lines.join(u'\n'));
    }
    setIsVerifying(false);
}

QCoro::Task<PagesViewModel::AddOutcome> PagesViewModel::addOne(
    QString token, Account requester, QUuid accountId)
{
    QPointer<PagesViewModel> self(this);
    AddOutcome outcome;
    // Deleted from the event loop: this frame, its last owner after a failed check, ends while
    // the client's own reply (or its time-out) is still signalling.
    const std::shared_ptr<MetaGraphClient> client(new MetaGraphClient(token, requester, m_graphTimeouts),
        [](MetaGraphClient* done) { done->deleteLater(); });
    const Result<PageInfo> info = co_await client->fetchPageInfo();
    if (!self)
        co_return outcome;

    if (!info) {
        // The client has already masked the token in every error it returns.
        outcome.error = info.error().message;
        co_return outcome;
    }

    // Only the Pages of the account shown last are searched: another account may hold the
    // same Graph Page.
    const bool duplicate = std::any_of(
        m_pages.cbegin(), m_pages.cend(), [&](const PageConfig& p) { return p.pageId == info->id; });
    if (duplicate) {
        outcome.error = duplicateMessage(info->name);
        outcome.duplicate = true;
        co_return outcome;
    }

    PageConfig page;
    page.id = QUuid::createUuid();
    page.accountId = accountId;
    page.pageId = info->id;
    page.pageName = info->name;
    page.pageAvatarUrl = info->pictureUrl.value_or(QString());
    page.isConnected = true;
    page.createdAt = QDateTime::currentDateTimeUtc();

    // The token first: a Page listed without one could never open again.
    const Result<void> stored = co_await m_store.setPageToken(page.id, token);
    if (!self)
        co_return outcome;
    if (!stored) {
        outcome.error = u"Không lưu được token của trang: "_s + stored.error().message;
        co_return outcome;
    }

    QList<PageConfig> pages = m_pages;
    pages.append(page);
    setPages(std::move(pages));
    savePagesGlobal();

    downloadPicture(
        client, &m_store, info->id, u"PagesVM: Lỗi tải avatar khi thêm trang "_s + info->name, this);
    outcome.added = page;
    co_return outcome;
}

void PagesViewModel::deletePage(const PageConfig& page)
{
    QList<PageConfig> pages = m_pages;
    pages.removeIf([&](const PageConfig& p) { return p.id == page.id; });
    setPages(std::move(pages));
    m_store.deletePage(page.id);
    if (m_selectedPage && m_selectedPage->id == page.id)
        setSelectedPage(m_pages.isEmpty() ? std::nullopt : std::optional<PageConfig>(m_pages.first()));
    Q_EMIT pageDeleted(page);
}

void PagesViewModel::setConnected(const QUuid& pageRecordId, bool connected)
{
    QList<PageConfig> all = m_store.loadPages();
    const auto stored
        = std::find_if(all.begin(), all.end(), [&](const PageConfig& p) { return p.id == pageRecordId; });
    if (stored == all.end() || stored->isConnected == connected)
        return;
    stored->isConnected = connected;
    m_store.savePages(all);

    QList<PageConfig> pages = m_pages;
    for (PageConfig& page : pages) {
        if (page.id == pageRecordId)
            page.isConnected = connected;
    }
    setPages(std::move(pages));
    if (m_selectedPage && m_selectedPage->id == pageRecordId) {
        PageConfig selected = *m_selectedPage;
        selected.isConnected = connected;
        setSelectedPage(selected);
    }
}

void PagesViewModel::selectPage(const PageConfig& page)
{
    setSelectedPage(page);
}

QCoro::Task<Result<Account>> PagesViewModel::accountForRequests(Account account)
{
    return m_store.withProxyPassword(std::move(account));
}

void PagesViewModel::savePagesGlobal()
{
    QList<PageConfig> all = m_store.loadPages();
    if (m_currentAccountId) {
        const QUuid current = *m_currentAccountId;
        all.removeIf([&](const PageConfig& p) { return p.accountId == current; });
    }
    all.append(m_pages);
    m_store.savePages(all);
}

QCoro::Task<> PagesViewModel::downloadPicture(std::shared_ptr<MetaGraphClient> client, DataStore* store,
    QString id, QString failurePrefix, QPointer<PagesViewModel> model)
{
    // Taken before the first suspension, while the store is certainly there.
    const std::weak_ptr<void> storeLifetime = store->lifetime();
    const Result<MetaGraphClient::AvatarData> data = co_await client->fetchCustomerAvatarData(id);
    if (!data) {
        qCCritical(lcViewModels).noquote() << failurePrefix + u": "_s + data.error().message;
        co_return;
    }
    // The application's store outlives every model, so the picture is kept even when nobody
    // shows it now; a store of its own that is gone by now (tests make them) gets nothing.
    if (storeLifetime.expired())
        co_return;
    store->saveAvatarData(id, data->bytes);
    if (model)
        Q_EMIT model->changed();
}
