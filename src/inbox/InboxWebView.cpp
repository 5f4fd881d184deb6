#include "InboxWebView.h"

#include "InboxWebPage.h"

#include <QChildEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

using namespace Qt::StringLiterals;

InboxWebView::MenuContext InboxWebView::MenuContext::of(const QWebEngineContextMenuRequest& request)
{
    MenuContext context;
    context.editable = request.isContentEditable();
    context.editFlags = request.editFlags();
    context.selectedText = request.selectedText();
    context.linkUrl = request.linkUrl();
    context.mediaUrl = request.mediaUrl();
    context.mediaType = request.mediaType();
    return context;
}

QList<InboxWebView::MenuItem> InboxWebView::menuItems(const MenuContext& context)
{
    QList<MenuItem> items;
    if (context.editable)
        items << MenuItem::Cut << MenuItem::Copy << MenuItem::Paste;
    else if (!context.selectedText.isEmpty())
        items << MenuItem::Copy;
    if (context.linkUrl.isValid() && !context.linkUrl.isEmpty()) {
        items << MenuItem::CopyLink;
        if (InboxWebPage::isWebAddress(context.linkUrl))
            items << MenuItem::OpenLink;
    }
    if (context.mediaType == QWebEngineContextMenuRequest::MediaTypeImage && context.mediaUrl.isValid()
        && !context.mediaUrl.isEmpty())
        items << MenuItem::SaveImage;
    return items;
}

QString InboxWebView::textOf(MenuItem item)
{
    switch (item) {
    case MenuItem::Cut:
        return QString::fromUtf8(cutText);
    case MenuItem::Copy:
        return QString::fromUtf8(copyText);
    case MenuItem::Paste:
        return QString::fromUtf8(pasteText);
    case MenuItem::CopyLink:
        return QString::fromUtf8(copyLinkText);
    case MenuItem::OpenLink:
        return QString::fromUtf8(openLinkText);
    case MenuItem::SaveImage:
        return QString::fromUtf8(saveImageText);
    }
    return {};
}

InboxWebView::InboxWebView(QWidget* parent)
    : QWebEngineView(parent)
{
}

void InboxWebView::contextMenuEvent(QContextMenuEvent* event)
{
    QWebEngineContextMenuRequest* request = lastContextMenuRequest();
    if (!request || !page())
        return;
    QMenu* menu = makeMenu(MenuContext::of(*request));
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

QMenu* InboxWebView::makeMenu(const MenuContext& context)
{
    const QList<MenuItem> items = menuItems(context);
    if (items.isEmpty())
        return nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName(u"inboxContextMenu"_s);
    QWebEnginePage* shown = page();
    // Editing first, then the link, then the picture, each group apart.
    const auto groupOf = [](MenuItem item) {
        switch (item) {
        case MenuItem::CopyLink:
        case MenuItem::OpenLink:
            return 1;
        case MenuItem::SaveImage:
            return 2;
        default:
            return 0;
        }
    };
    int group = groupOf(items.first());
    for (MenuItem item : items) {
        if (groupOf(item) != group)
            menu->addSeparator();
        group = groupOf(item);
        QAction* action = menu->addAction(textOf(item));
        switch (item) {
        case MenuItem::Cut:
            action->setEnabled(context.editFlags.testFlag(QWebEngineContextMenuRequest::CanCut));
            connect(
                action, &QAction::triggered, shown, [shown] { shown->triggerAction(QWebEnginePage::Cut); });
            break;
        case MenuItem::Copy:
            action->setEnabled(
                !context.editable || context.editFlags.testFlag(QWebEngineContextMenuRequest::CanCopy));
            connect(
                action, &QAction::triggered, shown, [shown] { shown->triggerAction(QWebEnginePage::Copy); });
            break;
        case MenuItem::Paste:
            action->setEnabled(context.editFlags.testFlag(QWebEngineContextMenuRequest::CanPaste));
            connect(
                action, &QAction::triggered, shown, [shown] { shown->triggerAction(QWebEnginePage::Paste); });
            break;
        case MenuItem::CopyLink:
            connect(action, &QAction::triggered, shown,
                [shown] { shown->triggerAction(QWebEnginePage::CopyLinkToClipboard); });
            break;
        case MenuItem::OpenLink:
            connect(action, &QAction::triggered, this,
                [url = context.linkUrl] { InboxWebPage::openInBrowser(InboxWebPage::shimTarget(url)); });
            break;
        case MenuItem::SaveImage:
            connect(action, &QAction::triggered, shown,
                [shown] { shown->triggerAction(QWebEnginePage::DownloadImageToDisk); });
            break;
        }
    }
    return menu;
}

bool InboxWebView::event(QEvent* event)
{
    // The mouse reaches the page through the engine's own child widget, made with the page.
    if (event->type() == QEvent::ChildAdded) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType())
            child->installEventFilter(this);
    }
    if (handleSideButton(event))
        return true;
    return QWebEngineView::event(event);
}

bool InboxWebView::eventFilter(QObject* watched, QEvent* event)
{
    if (handleSideButton(event))
        return true;
    return QWebEngineView::eventFilter(watched, event);
}

bool InboxWebView::handleSideButton(QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease
        && type != QEvent::MouseButtonDblClick)
        return false;
    const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
    if (button != Qt::BackButton && button != Qt::ForwardButton)
        return false;
    if (type == QEvent::MouseButtonPress && page())
        page()->triggerAction(button == Qt::BackButton ? QWebEnginePage::Back : QWebEnginePage::Forward);
    event->accept();
    return true;
}
