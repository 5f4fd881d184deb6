#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class MainSplitView;
class InboxPane;
class TessaroApp;

// Time stamps for the whole-process benchmarks (bench/app), off unless the environment asks:
//
// TESSARO_BENCH_MARKERS=1 prints these lines to standard error, each with the milliseconds since
// the process started and the steady clock (CLOCK_MONOTONIC) in milliseconds, which a driver
// compares with the moment it started the process:
//   "tessaro: window-shown <ms> clock=<ms>"         once, after the window's first frame
//   "tessaro: page-selected <ms> clock=<ms> page=<Graph id>"
//   "tessaro: inbox-loaded <ms> clock=<ms> page=<Graph id> ok=<0|1> webviews=<count>"
//
// TESSARO_BENCH_SELECT_PAGE=<Graph id>[,<Graph id>] selects at start the first stored account
// that has the first Page, and that Page; a second id, a Page of the same account, is selected
// two seconds after the first inbox has loaded, as a click on its badge would.
class BenchMarkers : public QObject
{
    Q_OBJECT

public:
    static constexpr auto markersVariable = "TESSARO_BENCH_MARKERS";
    static constexpr auto selectPageVariable = "TESSARO_BENCH_SELECT_PAGE";

    // Does nothing unless one of the two variables is set. Call after making the application
    // object and before showing it.
    static void install(TessaroApp& app);

private:
    BenchMarkers(TessaroApp& app, bool printing, QStringList pagesToSelect);

    void print(const QString& event, const QString& details = {}) const;
    void onSelectedPageChanged();
    void onInboxLoaded(bool ok);
    bool selectAtStart(const QString& pageId);
    bool selectInShownAccount(const QString& pageId);

    TessaroApp& m_app;
    MainSplitView& m_split;
    bool m_printing = false;
    QStringList m_pagesToSelect;
    QPointer<InboxPane> m_inbox;
    bool m_switchScheduled = false;
};
