#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <functional>
#include <memory>

class AboutDialog;
class ContentView;
class DataStore;
class QAction;
class QMainWindow;
class QScreen;
class ThemeManager;
class UpdateChecker;

// The application: its appearance state, its one window with the "Trò Chuyện", "Xem" and
// "Trợ giúp" menus, and the launch actions that run when the window's content is first shown.
// Make it after the QApplication and setUpApplication().
class TessaroApp : public QObject
{
    Q_OBJECT

public:
    using LaunchAction = std::function<void()>;

    static constexpr auto organizationName = "Orlund";
    static constexpr auto applicationName = "Tessaro";
    static constexpr auto currentVersion = TESSARO_VERSION;

    static constexpr auto chatMenuTitle = "Trò Chuyện";
    static constexpr auto viewMenuTitle = "Xem";
    static constexpr auto helpMenuTitle = "Trợ giúp";
    static constexpr auto quitTitle = "Thoát";
    static constexpr auto aboutTitle = "Giới thiệu Tessaro";

    static constexpr auto unsavedQuitText = "Một số thay đổi chưa lưu được vào ổ đĩa.";
    static constexpr auto unsavedQuitDetail
        = "Nếu thoát bây giờ, các thay đổi đó sẽ mất. Hãy giải phóng chỗ trống trên ổ đĩa hoặc sửa "
          "quyền ghi của thư mục dữ liệu, rồi bấm “Thử lại” trên thanh thông báo.";
    static constexpr auto quitAnywayText = "Vẫn thoát";
    static constexpr auto stayText = "Ở lại";

    // The icon the packaging installs for the desktop entry, also the windows' own.
    static constexpr auto iconPath = ":/icons/com.orlund.Tessaro.svg";

    // Where the window was (its normal geometry, without the frame) and whether it was maximized
    // when the program last ended, in the application's settings.
    static constexpr auto windowGeometryKey = "window/geometry";
    static constexpr auto windowMaximizedKey = "window/maximized";
    // The size of a window without a stored place that still fits a screen, centred on its
    // screen and never larger than a share of it.
    static constexpr QSize defaultWindowSize { 1280, 800 };
    static constexpr qreal defaultScreenShare = 0.9;

    // What must happen before the QApplication exists: the names, the day's log as Qt's message
    // handler, the shared OpenGL contexts that the web engine needs, and Chromium refuses to
    // start as root unless its sandbox is off (a setting of the user's own is kept).
    static void prepareProcess();

    // What every process of the application shares: its names (QSettings and the data folder
    // follow them), its version, its icon and the Fusion style.
    static void setUpApplication();

    // SIGTERM (a logout, a service manager), SIGINT and SIGHUP end the event loop as closing the
    // window does, so that everything kept for later is written on the way out. Call after the
    // QApplication exists.
    static void quitOnTerminationSignals();

    explicit TessaroApp(QObject* parent = nullptr);
    TessaroApp(ThemeManager& themeManager, DataStore& store, QObject* parent = nullptr);
    ~TessaroApp() override;

    ThemeManager& themeManager() const { return m_themeManager; }
    QMainWindow& window() const { return *m_window; }
    ContentView& contentView() const { return *m_contentView; }

    // The first time: where the window was when the program last ended, or the default place.
    void show();

    // Runs, in the order added, when the window's content is first shown (the update check and
    // the notification permission request belong here).
    void addLaunchAction(LaunchAction action);

    // The update check and the notification permission request, in this order; the update
    // check's alert belongs to the window.
    void addStandardLaunchActions();
    UpdateChecker* updateChecker() const { return m_updateChecker; }

    // Closes the window as its close button does, so everything kept for later is written.
    QAction& aboutAction() const { return *m_aboutAction; }
    // The open About dialog, or null.
    AboutDialog* aboutDialog() const;

Q_SIGNALS:
    // The window's content was shown for the first time; the launch actions have run.
    void contentShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void setNames();

    void buildMenus();
    void openAboutDialog();
    // Closing with changes the disk did not take asks first; false when the close must wait.
    bool mayClose();
    void applyAccent();
    void runLaunchActions();
    // The unread polling and what it brings to the window, the launcher and the notifications.
    void startUnreadWatch();
    // The stored place if it still lies on a screen, or the default one on the window's screen.
    void placeWindow();
    void savePlacement() const;
    // The window's minimum as its layout asks for it, but never beyond its screen's free area,
    // so that it fits a small screen or a high scale factor.
    void fitMinimumToScreen();
    void followScreen(QScreen* screen);

    ThemeManager& m_themeManager;
    DataStore& m_store;
    std::unique_ptr<QMainWindow> m_window;
    ContentView* m_contentView = nullptr;
    QAction* m_quitAction = nullptr;
    QAction* m_aboutAction = nullptr;
    QPointer<AboutDialog> m_aboutDialog;
    std::vector<LaunchAction> m_launchActions;
    UpdateChecker* m_updateChecker = nullptr;
    bool m_applyingAccent = false;
    bool m_closingWithUnsaved = false;
    bool m_placed = false;
    QPointer<QScreen> m_followedScreen;
};
