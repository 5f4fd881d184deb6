#pragma once

#include <QWebEnginePage>

class QAbstractButton;
class QMessageBox;
class QWebEngineProfile;
class QWebEngineView;

// A page of the inbox. Shows the page's script panels as message boxes and offers no panel of its
// own: no prompt, no file chooser, no second window. Reports itself to its session (see
// InboxProfile), so that a profile with a page is never deleted.
class InboxWebPage final : public QWebEnginePage
{
public:
    InboxWebPage(QWebEngineProfile* profile, QObject* parent);
    ~InboxWebPage() override;

protected:
    void javaScriptAlert(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& message, const QString& defaultValue,
        QString* result) override;
    QStringList chooseFiles(
        FileSelectionMode mode, const QStringList& oldFiles, const QStringList& acceptedMimeTypes) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    static QString leavePageQuestion();
    QWidget* panelParent() const;
    // True when the first button was pressed.
    static bool runPanel(QMessageBox& panel, QAbstractButton* firstButton);
};
