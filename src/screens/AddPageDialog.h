#pragma once

#include "graph/MetaGraphClient.h"
#include "records/Account.h"
#include "screens/RemoteAvatar.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <optional>

class PagePickerRow;
class PagesViewModel;
class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class ThemeManager;

// The window-modal dialog that adds Facebook Pages to an account from a pasted token. It tells
// User tokens from Page tokens by asking for the Pages the token manages (/me/accounts) and,
// when there are none or the service refuses, for what the token stands for (/me; not when
// nothing answered the first question, which ends the check with its failure); the user picks
// one or more Pages of a User token (the only one is picked at once), never one the account
// already has, which its row shows as added. "Thêm Page" ("Thêm 3 Page" for several) hands the
// Page tokens to the page list model and the dialog closes once the model reports success; when
// some Pages fail, the others stay added, the failed ones stay picked and the model's message
// says which. The Page pictures it shows come from the client of the last check (the checked
// token, the account's proxy), never from the addresses in the answers.
class AddPageDialog : public QDialog
{
    Q_OBJECT

public:
    enum class TokenType { unknown, userToken, pageToken };
    Q_ENUM(TokenType)

    using ResolvedPage = MetaGraphClient::ResolvedPage;

    AddPageDialog(
        PagesViewModel& viewModel, const Account& account, ThemeManager& theme, QWidget* parent = nullptr);
    // On the shared theme manager.
    AddPageDialog(PagesViewModel& viewModel, const Account& account, QWidget* parent = nullptr);

    static constexpr int dialogWidth = 460;
    static constexpr int dialogHeight = 540;

    Account account() const { return m_account; }
    QString token() const;
    // White space and line breaks removed at both ends.
    static QString trimmedToken(const QString& token);

    bool isVerifying() const { return m_isVerifying; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    TokenType tokenType() const { return m_tokenType; }
    QList<ResolvedPage> resolvedPages() const { return m_resolvedPages; }
    // The picked Pages of a User token, in the list's order; the first of them, none when none.
    QList<ResolvedPage> selectedResolvedPages() const;
    std::optional<ResolvedPage> selectedResolvedPage() const;
    // Whether the account already has the Page `id` (then it cannot be picked).
    bool isAlreadyAdded(const QString& id) const;
    std::optional<PageInfo> directPageInfo() const { return m_directPageInfo; }
    bool canAdd() const;

    // Checks the trimmed token: /me/accounts, then /me when that gives no Page and the host
    // answered.
    QCoro::Task<> verifyToken();
    // Hands the Page token, or those of the picked Pages, to the model; closes the dialog when
    // the model reports no error.
    QCoro::Task<> addSelectedPage();
    // Picks a Page of a User token, or leaves it out (what toggling its row does); a Page the
    // account already has stays out.
    void setResolvedPagePicked(const ResolvedPage& page, bool picked);
    void selectResolvedPage(const ResolvedPage& page) { setResolvedPagePicked(page, true); }

    QPlainTextEdit* tokenEditor() const { return m_tokenEditor; }
    QPushButton* verifyButton() const { return m_verifyButton; }
    QPushButton* addButton() const { return m_addButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QAbstractButton* closeButton() const { return m_closeButton; }
    QWidget* errorBox() const { return m_errorBox; }
    QLabel* errorLabel() const { return m_errorLabel; }
    QWidget* userTokenList() const { return m_userTokenList; }
    QList<PagePickerRow*> pickerRows() const { return m_pickerRows; }
    // The preview cards; null while not shown.
    QWidget* pageTokenPreview() const { return m_pageTokenPreview; }
    QWidget* selectedPagePreview() const { return m_selectedPagePreview; }

    static constexpr auto managedPagesFailureLine = "AddPageDialog: me/accounts failed (likely Page token): ";

Q_SIGNALS:
    // Any of the published fields above changed.
    void stateChanged();

private:
    void buildLayout();
    void refresh();
    void refreshVerifyButton();
    void rebuildPickerRows();
    void refreshPreviews();
    // Drops from the picks the Pages the account now has.
    void dropAddedPicks();
    QWidget* makePreview(
        const PageInfo& info, const std::optional<QString>& pictureUrl, const QString& label);
    // The picture of Page `id` through the checked token's client, when the answer named one.
    RemoteAvatar::PictureFetch pictureFetch(
        const QString& id, const std::optional<QString>& pictureUrl) const;
    // Error texts never show the token, whatever the layers below put in them.

    PagesViewModel& m_viewModel;
    Account m_account;
    ThemeManager& m_theme;

    bool m_isVerifying = false;
    std::optional<QString> m_errorMessage;
    TokenType m_tokenType = TokenType::unknown;
    QList<ResolvedPage> m_resolvedPages;
    // Ids of the picked Pages; their order is the list's.
    QSet<QString> m_pickedIds;
    std::optional<PageInfo> m_directPageInfo;
    bool m_adding = false;
    // The client of the last check, a child of the dialog: closing the dialog aborts whatever
    // it still loads.
    QPointer<MetaGraphClient> m_client;

    QPlainTextEdit* m_tokenEditor = nullptr;
    QPushButton* m_verifyButton = nullptr;
    QTimer* m_spinner = nullptr;
    int m_spinnerAngle = 0;
    QWidget* m_errorBox = nullptr;
    QLabel* m_errorLabel = nullptr;
    QWidget* m_userTokenList = nullptr;
    QVBoxLayout* m_pickerColumn = nullptr;
    QList<PagePickerRow*> m_pickerRows;
    QVBoxLayout* m_previewColumn = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_pageTokenPreview = nullptr;
    QWidget* m_selectedPagePreview = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QPushButton* m_addButton = nullptr;
    QAbstractButton* m_closeButton = nullptr;
};
