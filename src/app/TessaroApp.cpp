#include "app/TessaroApp.h"

#include "app/AboutDialog.h"
#include "app/ContentView.h"
#include "app/UnreadWatch.h"
#include "diagnostics/AppLogger.h"
#include "diagnostics/LauncherBadge.h"
#include "diagnostics/NotificationService.h"
#include "diagnostics/ServiceClient.h"
#include "diagnostics/StartupLog.h"
#include "diagnostics/UpdateChecker.h"
#include "screens/InboxActions.h"
#include "screens/MainWidget.h"
#include "screens/UpdatePrompt.h"
#include "storage/DataStore.h"
#include "theme/ThemeManager.h"
#include "viewmodels/NetworkWatch.h"
#include "viewmodels/SleepWatch.h"
#include "viewmodels/UnreadPoller.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSocketNotifier>
#include <QWindow>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

void TessaroApp::prepareProcess()
{
    // The names come first: the log and the settings follow them, and both may be used before
    // the application object exists.
    setNames();
    // From here on Qt's own warnings land in the day's log too.
    AppLogger::shared().install();
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Qt WebEngine, loaded once the window shows, draws with OpenGL contexts that share with
    // the one Qt makes with the application object when asked for it here, before it.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void TessaroApp::setNames()
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(organizationName));
    QCoreApplication::setApplicationName(QString::fromLatin1(applicationName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(currentVersion));
}

void TessaroApp::setUpApplication()
{
    setNames();
    QGuiApplication::setApplicationDisplayName(QString::fromLatin1(applicationName));
    // Lets Wayland compositors and task bars match the window to the desktop entry.
    QGuiApplication::setDesktopFileName(u"com.orlund.Tessaro"_s);
    QGuiApplication::setWindowIcon(QIcon(QString::fromLatin1(iconPath)));
    QApplication::setStyle(u"Fusion"_s);
}

namespace {
int terminationPipe[2] = { -1, -1 };

// Only async-signal-safe work here: the event loop reads the byte and quits.
void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(terminationPipe[1], &byte, 1);
}
} // namespace

void TessaroApp::quitOnTerminationSignals()
{
    if (terminationPipe[0] >= 0 || !QCoreApplication::instance())
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, terminationPipe) != 0)
        return;
    auto* notifier
        = new QSocketNotifier(terminationPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, QCoreApplication::instance(), [] {
        char bytes[16];
        while (::read(terminationPipe[0], bytes, sizeof bytes) > 0) { }
        QCoreApplication::quit();
    });
    struct sigaction action
    {
    };
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : { SIGTERM, SIGINT, SIGHUP })
        ::sigaction(signal, &action, nullptr);
}

TessaroApp::TessaroApp(QObject* parent)
    : TessaroApp(ThemeManager::shared(), DataStore::shared(), parent)
{
}

TessaroApp::TessaroApp(ThemeManager& themeManager, DataStore& store, QObject* parent)
    : QObject(parent)
    , m_themeManager(themeManager)
    , m_store(store)
    , m_window(std::make_unique<QMainWindow>())
{
    m_window->setObjectName(u"mainWindow"_s);
    m_contentView = new ContentView(store, m_window.get());
    m_window->setCentralWidget(m_contentView);
    buildMenus();
    applyAccent();

    connect(m_contentView, &ContentView::firstShown, this, &TessaroApp::runLaunchActions);
    connect(&m_themeManager, &ThemeManager::changed, this, &TessaroApp::applyAccent);
    // The theme manager puts whole palettes on top-level windows; the accent sits one level
    // below and is worked out again whenever the window's palette is replaced.
    m_window->installEventFilter(this);
}

TessaroApp::~TessaroApp()
{
    // Here rather than on closing: a termination signal ends the run without a close.
    if (m_placed)
        savePlacement();
}

void TessaroApp::buildMenus()
{
    // The inbox commands are the main widget's, shared with the rail's buttons.
    const InboxActions& inbox = m_contentView->mainWidget().inboxActions();

    // No File menu: the application has one window and no command that opens another.
    QMenu* chat = m_window->menuBar()->addMenu(QString::fromUtf8(chatMenuTitle));
    chat->setObjectName(u"chatMenu"_s);
    chat->addAction(&inbox.focusSearchField());
    chat->addAction(&inbox.find());
    chat->addSeparator();
    chat->addAction(&inbox.reload());
    chat->addSeparator();
    m_quitAction = chat->addAction(QString::fromUtf8(quitTitle));
    m_quitAction->setObjectName(u"quitAction"_s);
    m_quitAction->setShortcuts(QKeySequence::Quit);
    connect(m_quitAction, &QAction::triggered, m_window.get(), &QWidget::close);

    QMenu* view = m_window->menuBar()->addMenu(QString::fromUtf8(viewMenuTitle));
    view->setObjectName(u"viewMenu"_s);
    view->addAction(&inbox.goHome());
    view->addAction(&inbox.goBack());
    view->addAction(&inbox.goForward());
    view->addSeparator();
    view->addAction(&inbox.zoomIn());
    view->addAction(&inbox.zoomOut());
    view->addAction(&inbox.actualSize());

    QMenu* help = m_window->menuBar()->addMenu(QString::fromUtf8(helpMenuTitle));
    help->setObjectName(u"helpMenu"_s);
    m_aboutAction = help->addAction(QString::fromUtf8(aboutTitle));
    m_aboutAction->setObjectName(u"aboutAction"_s);
    connect(m_aboutAction, &QAction::triggered, this, &TessaroApp::openAboutDialog);
}

AboutDialog* TessaroApp::aboutDialog() const
{
    return m_aboutDialog;
}

void TessaroApp::openAboutDialog()
{
    if (m_aboutDialog) {
        m_aboutDialog->raise();
        m_aboutDialog->activateWindow();
        return;
    }
    m_aboutDialog = new AboutDialog(m_window.get());
    m_aboutDialog->setAttribute(Qt::WA_DeleteOnClose);
    m_aboutDialog->open();
}

void TessaroApp::applyAccent()
{
    m_applyingAccent = true;
    // The accent as a fill with its readable text, and as readable text on the window: the raw
    // accent of some presets is too faint for either.
    const QPalette shown = m_window->palette();
    const QColor accent = m_themeManager.accentFillColor(shown);
    const QColor onAccent = m_themeManager.onAccentFillColor(shown);
    const QColor link = m_themeManager.accentTextColor(shown);
    for (QWidget* part :
        { static_cast<QWidget*>(m_contentView), static_cast<QWidget*>(m_window->menuBar()) }) {
        // Only these roles are the part's own; every other role keeps following the window.
        QPalette palette;
        palette.setColor(QPalette::Highlight, accent);
        palette.setColor(QPalette::HighlightedText, onAccent);
        palette.setColor(QPalette::Link, link);
        part->setPalette(palette);
    }
    m_applyingAccent = false;
}

bool TessaroApp::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window.get() && event->type() == QEvent::PaletteChange && !m_applyingAccent)
        applyAccent();
    if (watched == m_window.get() && event->type() == QEvent::Close && !mayClose()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool TessaroApp::mayClose()
{
    if (m_closingWithUnsaved)
        return true;
    // One more try: the disk may have room again.
    m_store.retrySaving();
    if (m_store.unsavedFiles().isEmpty())
        return true;
    auto* box = new QMessageBox(QMessageBox::Warning, QString::fromLatin1(applicationName),
        QString::fromUtf8(unsavedQuitText), QMessageBox::NoButton, m_window.get());
    box->setObjectName(u"unsavedQuitBox"_s);
    box->setInformativeText(QString::fromUtf8(unsavedQuitDetail));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* quit = box->addButton(QString::fromUtf8(quitAnywayText), QMessageBox::DestructiveRole);
    box->setDefaultButton(box->addButton(QString::fromUtf8(stayText), QMessageBox::RejectRole));
    connect(quit, &QPushButton::clicked, this, [this] {
        m_closingWithUnsaved = true;
        m_window->close();
    });
    // Not exec(): the window stays responsive, and a termination signal still ends the run.
    box->open();
    return false;
}

void TessaroApp::show()
{
    if (!m_placed) {
        m_placed = true;
        placeWindow();
    }
    m_window->show();
    // The window's screen, and its frame, are known from here on.
    if (QWindow* handle = m_window->windowHandle(); handle && !m_followedScreen) {
        connect(handle, &QWindow::screenChanged, this, &TessaroApp::followScreen, Qt::UniqueConnection);
        followScreen(handle->screen());
    }
}

void TessaroApp::placeWindow()
{
    fitMinimumToScreen();
    const QSettings settings;
    const QRect stored = settings.value(QLatin1StringView(windowGeometryKey)).toRect();
    QScreen* storedScreen = stored.isValid() ? QGuiApplication::screenAt(stored.center()) : nullptr;
    if (storedScreen && storedScreen->availableGeometry().contains(stored)) {
        m_window->setGeometry(stored);
    } else {
        // A first start, or the stored place is on a screen that has gone.
        const QRect available = m_window->screen()->availableGeometry();
        QRect place(QPoint(),
            defaultWindowSize.boundedTo(available.size() * defaultScreenShare)
                .expandedTo(m_window->minimumSize())
                .boundedTo(available.size()));
        place.moveCenter(available.center());
        m_window->setGeometry(place);
    }
    if (settings.value(QLatin1StringView(windowMaximizedKey)).toBool())
        m_window->setWindowState(m_window->windowState() | Qt::WindowMaximized);
}

void TessaroApp::savePlacement() const
{
    QSettings settings;
    settings.setValue(QLatin1StringView(windowGeometryKey), m_window->normalGeometry());
    settings.setValue(QLatin1StringView(windowMaximizedKey), m_window->isMaximized());
}

void TessaroApp::followScreen(QScreen* screen)
{
    if (m_followedScreen)
        disconnect(m_followedScreen, nullptr, this, nullptr);
    m_followedScreen = screen;
    if (screen)
        connect(screen, &QScreen::availableGeometryChanged, this, &TessaroApp::fitMinimumToScreen);
    fitMinimumToScreen();
}

void TessaroApp::fitMinimumToScreen()
{
    const QScreen* screen = m_window->screen();
    if (!screen)
        return;
    // The frame is known once the window manager has framed the window; until then it counts as none.
    const QSize frame = m_window->frameGeometry().size() - m_window->geometry().size();
    const QSize room = screen->availableGeometry().size() - frame;
    m_window->setMinimumSize(m_window->minimumSizeHint().boundedTo(room));
}

void TessaroApp::addLaunchAction(LaunchAction action)
{
    m_launchActions.push_back(std::move(action));
}

void TessaroApp::runLaunchActions()
{
    qCDebug(lcStartup) << "window shown";
    // The frame is drawn by now.
    fitMinimumToScreen();
    for (const LaunchAction& action : m_launchActions)
        action();
    Q_EMIT contentShown();
}

void TessaroApp::addStandardLaunchActions()
{
    if (m_updateChecker)
        return;
    m_updateChecker = new UpdateChecker(ServiceClient::shared(), this);
    new UpdatePrompt(*m_updateChecker, m_window.get());
    // The check runs on its own; the window never waits for it.
    addLaunchAction([checker = m_updateChecker] { checker->checkForUpdates(); });
    addLaunchAction([] { NotificationService::shared().requestPermission(); });
    // The first keychain call of a run, if the data files of an earlier version still carry
    // secrets: after the first frame, never before.
    addLaunchAction([] { DataStore::shared().moveFileSecretsToKeychain(); });
    // Its first round reads every Page token: after the first frame too.
    addLaunchAction([this] { startUnreadWatch(); });
    addLaunchAction([this] { m_contentView->mainWidget().removeLeftoverSessions(); });
}

void TessaroApp::startUnreadWatch()
{
    auto* poller = new UnreadPoller(m_store, eventLoopScheduler(), {}, this);
    auto* network = new NetworkWatch(QDBusConnection::systemBus(), poller);
    connect(network, &NetworkWatch::onlineChanged, poller, &UnreadPoller::setOnline);
    auto* sleep = new SleepWatch(QDBusConnection::systemBus(), poller);
    connect(sleep, &SleepWatch::wokeUp, poller, &UnreadPoller::pollNow);
    auto* launcher = new LauncherBadge(QDBusConnection::sessionBus(), poller);
    new UnreadWatch(m_contentView->mainWidget(), *m_window, m_store, *poller, NotificationService::shared(),
        *launcher, poller);
}
