#include "screens/BenchMarkers.h"

#include "inbox/InboxPane.h"
#include "screens/FirstFrame.h"
#include "screens/ContentView.h"
#include "screens/MainSplitView.h"
#include "screens/TessaroApp.h"
#include "viewmodels/AccountsViewModel.h"
#include "viewmodels/PagesViewModel.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QMainWindow>
#include <QTimer>
#include <QWindow>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

constexpr auto switchDelay = std::chrono::seconds(2);

double millisecondsOf(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// The kernel keeps the start of every process in clock ticks since boot (/proc/self/stat,
// field 22), on the boot-time clock.
double processStartMilliseconds()
{
    static const double start = [] {
        QFile stat(u"/proc/self/stat"_s);
        if (!stat.open(QIODevice::ReadOnly))
            return 0.0;
        const QByteArray line = stat.readAll();
        // The command name in field 2 may hold spaces; the fields after it do not.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        constexpr int startTimeField = 22 - 3;
        if (fields.size() <= startTimeField)
            return 0.0;
        return fields.at(startTimeField).toDouble() * 1000.0 / double(sysconf(_SC_CLK_TCK));
    }();
    return start;
}

int webViewCount()
{
    int count = 0;
    for (QWidget* widget : QApplication::allWidgets())
        count += widget->inherits("QWebEngineView");
    return count;
}

}

void BenchMarkers::install(TessaroApp& app)
{
    const bool printing = qEnvironmentVariable(markersVariable) == u"1"_s;
    const QStringList pages = qEnvironmentVariable(selectPageVariable).split(u',', Qt::SkipEmptyParts);
    if (!printing && pages.isEmpty())
        return;
    processStartMilliseconds();
    new BenchMarkers(app, printing, pages);
}

BenchMarkers::BenchMarkers(TessaroApp& app, bool printing, QStringList pagesToSelect)
    : QObject(&app)
    , m_app(app)
    , m_split(app.contentView().mainSplitView())
    , m_printing(printing)
    , m_pagesToSelect(std::move(pagesToSelect))
{
    // After the main split view's own handler, so the inbox pane already exists.
    connect(&m_split.pagesViewModel(), &PagesViewModel::selectedPageChanged, this,
        &BenchMarkers::onSelectedPageChanged);
    FirstFrame::watch(m_app.window(), this, [this] { print(u"window-shown"_s); });
    if (!m_pagesToSelect.isEmpty() && !selectAtStart(m_pagesToSelect.first()))
        print(u"select-failed"_s, u"page="_s + m_pagesToSelect.first());
}

void BenchMarkers::print(const QString& event, const QString& details) const
{
    if (!m_printing)
        return;
    const double now = millisecondsOf(CLOCK_BOOTTIME);
    const double since = processStartMilliseconds() > 0 ? now - processStartMilliseconds() : -1;
    QString line = u"tessaro: "_s + event + u' ' + QString::number(since, 'f', 1) + u" clock="_s
        + QString::number(millisecondsOf(CLOCK_MONOTONIC), 'f', 1);
    if (!details.isEmpty())
        line += u' ' + details;
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

void BenchMarkers::onSelectedPageChanged()
{
    const auto page = m_split.pagesViewModel().selectedPage();
    if (!page)
        return;
    print(u"page-selected"_s, u"page="_s + page->pageId);
    InboxPane* inbox = m_split.inboxContainer();
    if (inbox && inbox != m_inbox) {
        m_inbox = inbox;
        connect(inbox, &InboxPane::pageLoadFinished, this, &BenchMarkers::onInboxLoaded);
    }
}

void BenchMarkers::onInboxLoaded(bool ok)
{
    InboxPane* inbox = m_split.inboxContainer();
    print(u"inbox-loaded"_s,
        u"page="_s + (inbox ? inbox->pageId() : QString()) + u" ok="_s + QString::number(ok ? 1 : 0)
            + u" webviews="_s + QString::number(webViewCount()));
    if (ok && m_pagesToSelect.size() > 1 && !m_switchScheduled) {
        m_switchScheduled = true;
        QTimer::singleShot(switchDelay, this, [this] {
            if (!selectInShownAccount(m_pagesToSelect.at(1)))
                print(u"select-failed"_s, u"page="_s + m_pagesToSelect.at(1));
        });
    }
}

bool BenchMarkers::selectAtStart(const QString& pageId)
{
    AccountsViewModel& accounts = m_split.accountsViewModel();
    for (const Account& account : accounts.accounts()) {
        // The main split view loads the account's Pages as soon as it is selected.
        accounts.selectAccount(account);
        if (selectInShownAccount(pageId))
            return true;
    }
    return false;
}

bool BenchMarkers::selectInShownAccount(const QString& pageId)
{
    PagesViewModel& pages = m_split.pagesViewModel();
    for (const PageConfig& page : pages.pages()) {
        if (page.pageId == pageId) {
            pages.selectPage(page);
            return true;
        }
    }
    return false;
}
