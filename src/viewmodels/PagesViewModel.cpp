#include "viewmodels/PagesViewModel.h"

#include "diagnostics/AppLogger.h"
#include "graph/MetaGraphClient.h"
#include "viewmodels/RecordValues.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
QString duplicateMessage(const QString& pageName)
{
    return u"Page \""_s + pageName + u"\" đã tồn tại trong tài khoản này."_s;
}
} // namespace

PagesViewModel::PagesViewModel(DataStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
{
}

void PagesViewModel::setShowAddSheet(bool show)
{
    if (m_showAddSheet == show)
        return;
    m_showAddSheet = show;
    Q_EMIT showAddSheetChanged();
}

void PagesViewModel::setPages(QList<PageConfig> pages)
{
    if (RecordValues::same(m_pages, pages))
        return;
    m_pages = std::move(pages);
    Q_EMIT pagesChanged();
}

void PagesViewModel::setSelectedPage(const std::optional<PageConfig>& page)
{
    if (RecordValues::same(m_selectedPage, page))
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
    if (m_selectedPage && !m_pages.contains(*m_selectedPage))
        setSelectedPage(std::nullopt);

    // The account only lends its proxy to the downloads.
    std::optional<Account> account;
    const QList<Account> accounts = m_store.loadAccounts();
    const auto it = std::find_if(
        accounts.cbegin(), accounts.cend(), [&](const Account& a) { return a.id == accountId; });
    if (it != accounts.cend())
        account = *it;

    for (const PageConfig& page : std::as_const(m_pages)) {
        if (QFileInfo::exists(m_store.localAvatarURL(page.pageId)))
            continue;
        auto client = std::make_shared<MetaGraphClient>(page.pageToken, account);
        downloadPicture(std::move(client), &m_store, page.pageId,
            u"PagesVM: Lỗi tải avatar trang "_s + page.pageName, this);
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

    auto client = std::make_shared<MetaGraphClient>(token, account);
    const Result<PageInfo> info = co_await client->fetchPageInfo();
    if (!self)
        co_return;

    if (!info) {
        // The client has already masked the token in every error it returns.
        const QString description = info.error().message;
        AppLogger::shared().log(u"PagesVM: Lỗi khi thêm trang: "_s + description, AppLogger::error);
        setVerifyError(description);
        setIsVerifying(false);
        co_return;
    }

    // Only the Pages of the account shown last are searched: another account may hold the
    // same Graph Page.
    const bool duplicate = std::any_of(
        m_pages.cbegin(), m_pages.cend(), [&](const PageConfig& p) { return p.pageId == info->id; });
    if (duplicate) {
        setVerifyError(duplicateMessage(info->name));
        setIsVerifying(false);
        co_return;
    }

    PageConfig page;
    page.id = QUuid::createUuid();
    page.accountId = account.id;
    page.pageToken = token;
    page.pageId = info->id;
    page.pageName = info->name;
    page.pageAvatarUrl = info->pictureUrl.value_or(QString());
    page.isConnected = true;
    page.createdAt = QDateTime::currentDateTimeUtc();

    QList<PageConfig> pages = m_pages;
    pages.append(page);
    setPages(std::move(pages));
    savePagesGlobal();
    setSelectedPage(page);
    setIsVerifying(false);

    downloadPicture(std::move(client), &m_store, info->id,
        u"PagesVM: Lỗi tải avatar khi thêm trang "_s + info->name, this);
}

void PagesViewModel::deletePage(const PageConfig& page)
{
    QList<PageConfig> pages = m_pages;
    pages.removeAll(page);
    setPages(std::move(pages));
    m_store.deletePage(page.id);
    if (m_selectedPage && m_selectedPage->id == page.id)
        setSelectedPage(m_pages.isEmpty() ? std::nullopt : std::optional<PageConfig>(m_pages.first()));
}

void PagesViewModel::selectPage(const PageConfig& page)
{
    setSelectedPage(page);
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
        AppLogger::shared().log(
            failurePrefix + u": "_s + data.error().message, AppLogger::error);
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
