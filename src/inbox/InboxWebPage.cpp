#include "InboxWebPage.h"

#include "InboxProfile.h"
#include "PageInboxWebView.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWebEngineProfile>
#include <QWebEngineView>

InboxWebPage::InboxWebPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent)
{
    InboxProfile::pageCreated(profile);
}

InboxWebPage::~InboxWebPage()
{
    InboxProfile::pageDeleted(profile());
}

void InboxWebPage::javaScriptAlert(const QUrl&, const QString& message)
{
    QMessageBox panel(panelParent());
    panel.setText(message);
    QPushButton* ok
        = panel.addButton(QString::fromUtf8(PageInboxWebView::alertButtonText), QMessageBox::AcceptRole);
    panel.setDefaultButton(ok);
    panel.setEscapeButton(ok);
    runPanel(panel, ok);
}

bool InboxWebPage::javaScriptConfirm(const QUrl&, const QString& message)
{
    // The engine routes a page's "leave this page?" question through here with its own English
    // text; the inbox lets such navigations go through without asking.
    if (message == leavePageQuestion())
        return true;
    QMessageBox panel(panelParent());
    panel.setText(message);
    QPushButton* ok
        = panel.addButton(QString::fromUtf8(PageInboxWebView::confirmOkButtonText), QMessageBox::AcceptRole);
    QPushButton* cancel = panel.addButton(
        QString::fromUtf8(PageInboxWebView::confirmCancelButtonText), QMessageBox::RejectRole);
    panel.setDefaultButton(ok);
    panel.setEscapeButton(cancel);
    return runPanel(panel, ok);
}

bool InboxWebPage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*)
{
    return false;
}

QStringList InboxWebPage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&)
{
    return {};
}

QWebEnginePage* InboxWebPage::createWindow(WebWindowType)
{
    return nullptr;
}

QString InboxWebPage::leavePageQuestion()
{
    return QCoreApplication::translate("QWebEnginePage",
        "Are you sure you want to leave this page? Changes that you made may not be saved.");
}

QWidget* InboxWebPage::panelParent() const
{
    QWebEngineView* view = QWebEngineView::forPage(this);
    return view ? view->window() : nullptr;
}

bool InboxWebPage::runPanel(QMessageBox& panel, QAbstractButton* firstButton)
{
    // The page's text is shown as it stands, never read as markup.
    panel.setTextFormat(Qt::PlainText);
    panel.setIcon(QMessageBox::NoIcon);
    panel.setWindowModality(Qt::ApplicationModal);
    panel.exec();
    return panel.clickedButton() == firstButton;
}
