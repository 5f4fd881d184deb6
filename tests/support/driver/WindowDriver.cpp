// Drives Tessaro's window from inside its process, for the tests and benchmarks that start the
// real executable: preloaded (LD_PRELOAD=libtessaro_windowdriver.so), it waits for the window's
// first frame (the moment its content view announces) and then does what the environment asks,
// as clicks at that moment would:
//
//   TESSARO_DRIVER_ACCOUNT=1           selects the first stored account
//   TESSARO_DRIVER_PAGES=<id>[,<id>]   selects the account that has the first Page (Graph id) and
//                                      that Page; the second, a Page of the same account, two
//                                      seconds after the first inbox has loaded
//
// It says what it did through the logging category "tessaro.driver" (on by default):
//   "account selected pages=<count>"
//   "page selected page=<id>"         once the Page's inbox pane exists
//   "inbox loaded page=<id> ok=<0|1> webviews=<count>"   each time the pane has loaded a page
//   "select failed page=<id>"
// With "%{time boot}" in QT_MESSAGE_PATTERN, each line carries the steady clock in seconds.

#include "app/ContentView.h"
#include "inbox/InboxPane.h"
#include "viewmodels/AccountsViewModel.h"
#include "viewmodels/PagesViewModel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>

using namespace Qt::StringLiterals;

namespace {

Q_LOGGING_CATEGORY(lcDriver, "tessaro.driver")

constexpr auto switchDelay = std::chrono::seconds(2);
constexpr auto windowPoll = std::chrono::milliseconds(10);

class WindowDriver : public QObject
{
public:
    WindowDriver(bool selectAccount, QStringList pages)
        : QObject(QCoreApplication::instance())
        , m_selectAccount(selectAccount)
        , m_pages(std::move(pages))
    {
        QTimer::singleShot(0, this, &WindowDriver::findWindow);
    }

private:
    void findWindow()
    {
        QWidget* window = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == u"mainWindow"_s)
                window = widget;
        }
        m_accounts = window ? window->findChild<AccountsViewModel*>() : nullptr;
        m_pagesModel = window ? window->findChild<PagesViewModel*>() : nullptr;
        if (!m_accounts || !m_pagesModel || !window->findChild<ContentView*>()) {
            QTimer::singleShot(windowPoll, this, &WindowDriver::findWindow);
            return;
        }
        m_window = window;
        // After the window's own handler, so that the inbox pane already exists.
        connect(
            m_pagesModel, &PagesViewModel::selectedPageChanged, this, &WindowDriver::onSelectedPageChanged);
        connect(window->findChild<ContentView*>(), &ContentView::firstShown, this, &WindowDriver::select);
    }

    void select()
    {
        if (m_selectAccount && !m_accounts->accounts().isEmpty()) {
            m_accounts->selectAccount(m_accounts->accounts().constFirst());
            qCInfo(lcDriver, "account selected pages=%lld", qlonglong(m_pagesModel->pages().size()));
        }
        if (!m_pages.isEmpty() && !selectAnywhere(m_pages.constFirst()))
            qCInfo(lcDriver).noquote().nospace() << "select failed page=" << m_pages.constFirst();
    }

    void onSelectedPageChanged()
    {
        const auto page = m_pagesModel->selectedPage();
        if (!page)
            return;
        qCInfo(lcDriver).noquote().nospace() << "page selected page=" << page->pageId;
        auto* inbox = m_window->findChild<InboxPane*>();
        if (inbox && inbox != m_inbox) {
            m_inbox = inbox;
            connect(inbox, &InboxPane::pageLoadFinished, this, &WindowDriver::onInboxLoaded);
        }
    }

    void onInboxLoaded(bool ok)
    {
        int webViews = 0;
        for (QWidget* widget : QApplication::allWidgets())
            webViews += widget->inherits("QWebEngineView");
        qCInfo(lcDriver).noquote().nospace()
            << "inbox loaded page=" << (m_inbox ? m_inbox->pageId() : QString()) << " ok=" << (ok ? 1 : 0)
            << " webviews=" << webViews;
        if (ok && m_pages.size() > 1 && !m_switchScheduled) {
            m_switchScheduled = true;
            QTimer::singleShot(switchDelay, this, [this] {
                if (!selectInShownAccount(m_pages.at(1)))
                    qCInfo(lcDriver).noquote().nospace() << "select failed page=" << m_pages.at(1);
            });
        }
    }

    bool selectAnywhere(const QString& pageId)
    {
        for (const Account& account : m_accounts->accounts()) {
            // The window shows the account's Pages as soon as it is selected.
            m_accounts->selectAccount(account);
            if (selectInShownAccount(pageId))
                return true;
        }
        return false;
    }

    bool selectInShownAccount(const QString& pageId)
    {
        for (const PageConfig& page : m_pagesModel->pages()) {
            if (page.pageId == pageId) {
                m_pagesModel->selectPage(page);
                return true;
            }
        }
        return false;
    }

    bool m_selectAccount = false;
    QStringList m_pages;
    QPointer<QWidget> m_window;
    QPointer<AccountsViewModel> m_accounts;
    QPointer<PagesViewModel> m_pagesModel;
    QPointer<InboxPane> m_inbox;
    bool m_switchScheduled = false;
};

void startDriver()
{
    const bool selectAccount = qEnvironmentVariable("TESSARO_DRIVER_ACCOUNT") == u"1"_s;
    const QStringList pages = qEnvironmentVariable("TESSARO_DRIVER_PAGES").split(u',', Qt::SkipEmptyParts);
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) && (selectAccount || !pages.isEmpty()))
        new WindowDriver(selectAccount, pages);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriver)
