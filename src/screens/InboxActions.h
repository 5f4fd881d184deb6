#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class InboxPane;
class QAction;
class QKeySequence;

// The window's commands on the inbox: go home, reload, zoom in, zoom out, actual size, the
// conversation search, back, forward and finding text in the page. The rail's buttons, the menus
// and the keyboard share these actions; each acts on the pane set with setPane() and does nothing
// while no pane is shown.
class InboxActions : public QObject
{
    Q_OBJECT

public:
    static constexpr auto goHomeTitle = "Quay về Hộp thư";
    static constexpr auto reloadTitle = "Làm mới hộp thư";
    static constexpr auto zoomInTitle = "Phóng to";
    static constexpr auto zoomOutTitle = "Thu nhỏ";
    static constexpr auto actualSizeTitle = "Kích thước thực";
    static constexpr auto focusSearchFieldTitle = "Tìm kiếm cuộc trò chuyện";
    static constexpr auto goBackTitle = "Quay lại";
    static constexpr auto goForwardTitle = "Đi tiếp";
    static constexpr auto findTitle = "Tìm trong trang";

    explicit InboxActions(QObject* parent = nullptr);

    QAction& goHome() const { return *m_goHome; }
    QAction& reload() const { return *m_reload; }
    QAction& zoomIn() const { return *m_zoomIn; }
    QAction& zoomOut() const { return *m_zoomOut; }
    QAction& actualSize() const { return *m_actualSize; }
    QAction& focusSearchField() const { return *m_focusSearchField; }
    QAction& goBack() const { return *m_goBack; }
    QAction& goForward() const { return *m_goForward; }
    QAction& find() const { return *m_find; }
    QList<QAction*> all() const;

    // The pane the commands reach, or null while the inbox area shows none.
    InboxPane* pane() const;
    void setPane(InboxPane* pane);

private:
    QAction* makeAction(const char* objectName, const char* title, const QList<QKeySequence>& shortcuts,
        void (InboxPane::*command)());

    QPointer<InboxPane> m_pane;
    QAction* m_goHome = nullptr;
    QAction* m_reload = nullptr;
    QAction* m_zoomIn = nullptr;
    QAction* m_zoomOut = nullptr;
    QAction* m_actualSize = nullptr;
    QAction* m_focusSearchField = nullptr;
    QAction* m_goBack = nullptr;
    QAction* m_goForward = nullptr;
    QAction* m_find = nullptr;
};
