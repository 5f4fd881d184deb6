#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineView>

class QMenu;

// The web view of the inbox and of the windows the inbox opens. Its context menu offers, in
// Vietnamese, only what helps on the inbox: cut, copy and paste in an editable field, copy of a
// selection, copy and opening of a link in the desktop's browser, and saving a picture; nothing at
// all shows where none of them applies. The mouse's back and forward buttons go back and forward
// in the page's history.
class InboxWebView : public QWebEngineView
{
    Q_OBJECT

public:
    static constexpr auto cutText = "Cắt";
    static constexpr auto copyText = "Sao chép";
    static constexpr auto pasteText = "Dán";
    static constexpr auto copyLinkText = "Sao chép liên kết";
    static constexpr auto openLinkText = "Mở liên kết trong trình duyệt";
    static constexpr auto saveImageText = "Lưu ảnh...";

    enum class MenuItem { Cut, Copy, Paste, CopyLink, OpenLink, SaveImage };

    // What was right-clicked, as the engine's context menu request tells it.
    struct MenuContext
    {
        bool editable = false;
        QWebEngineContextMenuRequest::EditFlags editFlags;
        QString selectedText;
        QUrl linkUrl;
        QUrl mediaUrl;
        QWebEngineContextMenuRequest::MediaType mediaType = QWebEngineContextMenuRequest::MediaTypeNone;

        static MenuContext of(const QWebEngineContextMenuRequest& request);
    };

    // The items of the menu for context, in menu order; empty when none applies. Opening a link
    // is offered for http and https links only.
    static QList<MenuItem> menuItems(const MenuContext& context);
    static QString textOf(MenuItem item);

    explicit InboxWebView(QWidget* parent = nullptr);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMenu* makeMenu(const MenuContext& context);
    // True for a press, release or double click of the back or forward button, which is
    // handled here and not passed to the page.
    bool handleSideButton(QEvent* event);
};
