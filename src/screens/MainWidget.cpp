#include "screens/MainWidget.h"

#include "diagnostics/LogCategories.h"
#include "diagnostics/StartupLog.h"
#include "graph/AccountProxy.h"
#include "inbox/InboxPane.h"
#include "screens/AccountRail.h"
#include "screens/DataNotices.h"
#include "screens/FooterBar.h"
#include "screens/InboxActions.h"
#include "screens/PageRail.h"
#include "screens/ScreenColors.h"
#include "screens/SymbolIcon.h"
#include "storage/DataStore.h"
#include "theme/ThemeManager.h"
#include "viewmodels/AccountsViewModel.h"
#include "viewmodels/PagesViewModel.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSettings>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
constexpr int emptyStateSymbolSize = 48;
constexpr qreal emptyStateSymbolOpacity = 0.4;
constexpr int emptyStateSpacing = 16;
constexpr int emptyStateTitleSize = 15;
constexpr int emptyStateSubtitleSize = 12;
constexpr qreal emptyStateSubtitleOpacity = 0.7;

// A one-point line between two columns, in the separator colour of the current palette.
class ColumnDivider : public QWidget
{
public:
    explicit ColumnDivider(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(u"columnDivider"_s);
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), ScreenColors::separator(palette()));
    }
};

// What the inbox area shows while no Page is selected.
class EmptyInboxState : public QWidget
{
public:
    explicit EmptyInboxState(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(u"emptyState"_s);
        auto* layout = new QVBoxLayout(this);
        layout->setSpacing(emptyStateSpacing);
        layout->addStretch();

        m_symbol = new QLabel(this);
        m_symbol->setObjectName(u"emptyStateSymbol"_s);
        m_symbol->setAlignment(Qt::AlignCenter);
        layout->addWidget(m_symbol);

        m_title = new QLabel(QString::fromUtf8(MainWidget::emptyStateTitle), this);
        m_title->setObjectName(u"emptyStateTitle"_s);
        m_title->setAlignment(Qt::AlignCenter);
        QFont titleFont = m_title->font();
        titleFont.setPixelSize(emptyStateTitleSize);
        titleFont.setWeight(QFont::Medium);
        m_title->setFont(titleFont);
        layout->addWidget(m_title);

        m_subtitle = new QLabel(QString::fromUtf8(MainWidget::emptyStateSubtitle), this);
        m_subtitle->setObjectName(u"emptyStateSubtitle"_s);
        m_subtitle->setAlignment(Qt::AlignCenter);
        QFont subtitleFont = m_subtitle->font();
        subtitleFont.setPixelSize(emptyStateSubtitleSize);
        m_subtitle->setFont(subtitleFont);
        layout->addWidget(m_subtitle);

        layout->addStretch();
        applyColors();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            applyColors();
    }

private:
    void applyColors()
    {
        const QColor secondary = palette().color(QPalette::PlaceholderText);
        // The symbol renderer keeps each colour it drew, so a palette change that leaves this
        // colour as it was costs nothing more.
        m_symbol->setPixmap(SymbolIcon::glyph(Symbol::conversation, emptyStateSymbolSize,
            ScreenColors::withOpacity(secondary, emptyStateSymbolOpacity), devicePixelRatioF()));
        setTextColor(*m_title, secondary);
        setTextColor(*m_subtitle, ScreenColors::withOpacity(secondary, emptyStateSubtitleOpacity));
    }

    static void setTextColor(QLabel& label, const QColor& color)
    {
        QPalette p = label.palette();
        p.setColor(QPalette::WindowText, color);
        label.setPalette(p);
    }

    QLabel* m_symbol = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
};
} // namespace

MainWidget::MainWidget(QWidget* parent)
    : MainWidget(DataStore::shared(), parent)
{
}

MainWidget::MainWidget(DataStore& store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_accountsVM(new AccountsViewModel(store, this))
    , m_pagesVM(new PagesViewModel(store, this))
    , m_inboxActions(new InboxActions(this))
{
    setObjectName(u"mainWidget"_s);
    setMinimumSize(minimumWidth, minimumHeight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // After the view models: they read the files, which tells of one that was unreadable.
    m_notices = new DataNotices(store, this);
    column->addWidget(m_notices);
    connect(m_notices, &DataNotices::undoRequested, this, &MainWidget::undoLastDeletion);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->addLayout(row, 1);

    // The actions belong to the window this widget is in, so their keys work wherever the focus is.
    addActions(m_inboxActions->all());
    addPageShortcuts();

    m_accountRail = new AccountRail(*m_accountsVM, *m_inboxActions, this);
    row->addWidget(m_accountRail);
    row->addWidget(new ColumnDivider(this));
    auto* pageList = new PageRail(*m_pagesVM, store, ThemeManager::shared(), this);
    m_pageRail = pageList;
    row->addWidget(pageList);
    row->addWidget(new ColumnDivider(this));

    m_inboxArea = new QStackedWidget(this);
    m_inboxArea->setObjectName(u"inboxArea"_s);
    m_emptyState = new EmptyInboxState(m_inboxArea);
    m_inboxArea->addWidget(m_emptyState);
    row->addWidget(m_inboxArea, 1);

    m_footerBar = new FooterBar(this);
    column->addWidget(m_footerBar);

    // The rail shows the selected account's Pages, or the arrow towards the account rail.
    pageList->setAccount(m_accountsVM->selectedAccount());
    connect(m_accountsVM, &AccountsViewModel::selectedAccountChanged, pageList,
        [this, pageList] { pageList->setAccount(m_accountsVM->selectedAccount()); });

    // The first display follows no change: whatever is selected now is already shown.
    if (const auto selected = m_accountsVM->selectedAccount())
        m_shownAccountId = selected->id;
    connect(
        m_accountsVM, &AccountsViewModel::selectedAccountChanged, this, &MainWidget::followSelectedAccount);
    connect(m_pagesVM, &PagesViewModel::selectedPageChanged, this, &MainWidget::showSelectedPage);
    showSelectedPage();

    selectLastAccount();
    connect(m_accountsVM, &AccountsViewModel::selectedAccountChanged, this, &MainWidget::rememberSelection);
    connect(m_pagesVM, &PagesViewModel::selectedPageChanged, this, &MainWidget::rememberSelection);

    connect(m_pagesVM, &PagesViewModel::pageDeleted, this, [this](const PageConfig& page) {
        // The deletion before this one can no longer be undone.
        removeFinalSession();
        offerUndo(u"Đã xóa Page “%1”."_s.arg(page.pageName));
    });
    connect(m_notices, &DataNotices::undoOfferEnded, this, &MainWidget::removeFinalSession);
    connect(m_accountsVM, &AccountsViewModel::accountsChanged, this, &MainWidget::followSessionOfShownPage);
    connect(m_accountsVM, &AccountsViewModel::accountDeleted, this, [this](const Account& account) {
        removeFinalSession();
        if (account.ownBrowserSession)
            m_sessionOfDeletedAccount = account.id.toString(QUuid::WithoutBraces);
        const auto removed = m_store.lastDeletion();
        const qsizetype pageCount = removed ? removed->pages.size() : 0;
        offerUndo(pageCount == 0 ? u"Đã xóa tài khoản “%1”."_s.arg(account.name)
                                 : u"Đã xóa tài khoản “%1” cùng %2 Page."_s.arg(account.name).arg(pageCount));
    });
}

namespace {
std::optional<QUuid> storedId(const char* key)
{
    const QUuid id(QSettings().value(QLatin1StringView(key)).toString());
    return id.isNull() ? std::nullopt : std::optional<QUuid>(id);
}
} // namespace

void MainWidget::selectLastAccount()
{
    // Read before anything is selected: selecting the account leaves no Page selected for now.
    m_lastPageId = storedId(selectedPageKey);
    const std::optional<QUuid> accountId = storedId(selectedAccountKey);
    if (!accountId)
        return;
    // Only the lists on disk are read here; the Page's inbox waits for the first frame.
    for (const Account& account : m_accountsVM->accounts()) {
        if (account.id == *accountId)
            m_accountsVM->selectAccount(account);
    }
}

void MainWidget::reopenLastPage()
{
    const std::optional<QUuid> pageId = std::exchange(m_lastPageId, std::nullopt);
    if (!pageId || m_pagesVM->selectedPage())
        return;
    for (const PageConfig& page : m_pagesVM->pages()) {
        if (page.id == *pageId)
            m_pagesVM->selectPage(page);
    }
}

void MainWidget::rememberSelection() const
{
    QSettings settings;
    const auto account = m_accountsVM->selectedAccount();
    const auto page = m_pagesVM->selectedPage();
    for (const auto& [key, id] : { std::pair(selectedAccountKey, account ? account->id : QUuid()),
             std::pair(selectedPageKey, page ? page->id : QUuid()) }) {
        if (id.isNull())
            settings.remove(QLatin1StringView(key));
        else
            settings.setValue(QLatin1StringView(key), id.toString(QUuid::WithoutBraces));
    }
}

void MainWidget::offerUndo(const QString& what)
{
    // Only a deletion the store can still undo is offered.
    if (m_store.lastDeletion())
        m_notices->offerUndo(what);
}

QCoro::Task<> MainWidget::undoLastDeletion()
{
    const std::optional<DataStore::RemovedRecords> removed = m_store.lastDeletion();
    if (!removed)
        co_return;
    // The lists are whole again before the first suspension; the keychain follows. A restored
    // account keeps its browser session.
    if (removed->account)
        m_sessionOfDeletedAccount.clear();
    QCoro::Task<Result<void>> restoring = m_store.undoLastDeletion();
    m_accountsVM->loadAccounts();
    if (removed->account) {
        for (const Account& account : m_accountsVM->accounts()) {
            if (account.id == removed->account->id)
                m_accountsVM->selectAccount(account);
        }
    } else if (!removed->pages.isEmpty()) {
        const PageConfig& restored = removed->pages.first();
        if (m_pagesVM->currentAccountId() == restored.accountId) {
            m_pagesVM->loadPages(restored.accountId);
            for (const PageConfig& page : m_pagesVM->pages()) {
                if (page.id == restored.id)
                    m_pagesVM->selectPage(page);
            }
        }
    }

    const QPointer<MainWidget> self(this);
    const Result<void> done = co_await std::move(restoring);
    if (self && !done)
        m_notices->showProblem(u"Đã khôi phục, nhưng chưa đưa lại được token hoặc mật khẩu vào kho "
                               u"mật khẩu: "_s
            + done.error().message);
}

MainWidget::~MainWidget()
{
    removeFinalSession();
}

QCoro::Task<InboxSession> MainWidget::sessionOf(PageConfig page)
{
    for (const Account& account : m_accountsVM->accounts()) {
        if (account.id != page.accountId)
            continue;
        const QString key = account.ownBrowserSession ? account.id.toString(QUuid::WithoutBraces) : QString();
        const QUuid accountId = account.id;
        const Result<Account> withPassword = co_await m_store.withProxyPassword(account);
        if (!withPassword) {
            // The proxy still gets its user without the password, rejects the inbox, and the
            // inbox says so; nothing goes around it.
            qCWarning(lcInbox).noquote() << u"Không đọc được mật khẩu proxy của tài khoản "_s
                    + accountId.toString(QUuid::WithoutBraces) + u": "_s + withPassword.error().message;
        }
        // The shared session takes the proxy of the account whose Page it shows.
        co_return InboxSession(key, accountProxy(withPassword ? *withPassword : account));
    }
    // No account, no proxy to go around: nothing of the Page goes anywhere.
    co_return InboxSession(QString(), QNetworkProxy(QNetworkProxy::HttpProxy));
}

void MainWidget::followSessionOfShownPage()
{
    // The account editor switched the account's session or changed its proxy: its inbox moves
    // to the other session or loads again through the new proxy. The same session changes
    // nothing.
    if (m_inbox || m_awaitingSession)
        showSelectedPage();
}

void MainWidget::removeLeftoverSessions() const
{
    QStringList keep;
    for (const Account& account : m_accountsVM->accounts())
        keep.append(account.id.toString(QUuid::WithoutBraces));
    if (!m_sessionOfDeletedAccount.isEmpty())
        keep.append(m_sessionOfDeletedAccount);
    InboxPane::removeLeftoverSessions(keep);
}

void MainWidget::removeFinalSession()
{
    if (!m_sessionOfDeletedAccount.isEmpty())
        InboxPane::removeSession(std::exchange(m_sessionOfDeletedAccount, QString()));
}

InboxPane* MainWidget::inboxContainer() const
{
    return m_inbox;
}

void MainWidget::addPageShortcuts()
{
    for (int index = 0; index < pageShortcutCount; ++index) {
        auto* action = new QAction(this);
        action->setObjectName(u"selectPage%1Action"_s.arg(index + 1));
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + index)));
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, index] { selectPageAt(index); });
        addAction(action);
    }
}

void MainWidget::selectPageAt(int index)
{
    const QList<PageConfig> pages = m_pagesVM->pages();
    if (index < pages.size())
        m_pagesVM->selectPage(pages.at(index));
}

bool MainWidget::isShowingInbox() const
{
    return m_inbox && m_inboxArea->currentWidget() == m_inbox;
}

void MainWidget::followSelectedAccount()
{
    // Accounts compare by id: an edited copy of the selected account is no change.
    const auto selected = m_accountsVM->selectedAccount();
    const std::optional<QUuid> id = selected ? std::optional<QUuid>(selected->id) : std::nullopt;
    if (id == m_shownAccountId)
        return;
    m_shownAccountId = id;
    if (id)
        m_pagesVM->loadPages(*id);
    else
        m_pagesVM->clearPages();
}

QCoro::Task<> MainWidget::showSelectedPage()
{
    const quint64 showing = ++m_showing;
    const auto page = m_pagesVM->selectedPage();
    if (!page) {
        // The pane goes with the selection; the next Page gets a fresh one.
        m_awaitingSession = false;
        m_inboxArea->setCurrentWidget(m_emptyState);
        m_inboxActions->setPane(nullptr);
        if (m_inbox) {
            m_inboxArea->removeWidget(m_inbox);
            m_inbox->deleteLater();
            m_inbox = nullptr;
        }
        co_return;
    }
    QPointer<MainWidget> self(this);
    m_awaitingSession = true;
    // At once unless the password of the account's proxy is still to be read.
    const InboxSession session = co_await sessionOf(*page);
    if (!self || showing != m_showing)
        co_return;
    m_awaitingSession = false;
    // One pane while a Page stays selected: switching Pages keeps its web view.
    if (!m_inbox) {
        m_inbox = InboxPane::create(page->pageId, session, m_inboxArea);
        if (!m_inbox)
            co_return;
        m_inbox->setObjectName(u"inboxContainer"_s);
        m_inbox->setMinimumWidth(inboxMinimumWidth);
        connect(
            m_inbox, &InboxPane::pageLoadFinished, this,
            [](bool ok) { qCDebug(lcStartup) << "first inbox page loaded:" << (ok ? "ok" : "failed"); },
            Qt::SingleShotConnection);
        m_inboxArea->addWidget(m_inbox);
    } else {
        m_inbox->setPage(page->pageId, session);
    }
    m_inboxArea->setCurrentWidget(m_inbox);
    m_inboxActions->setPane(m_inbox);
}
