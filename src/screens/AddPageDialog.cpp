#include "screens/AddPageDialog.h"

#include "screens/DialogLayout.h"
#include "screens/ElidedLabel.h"
#include "screens/HairlineSeparator.h"
#include "screens/PagePickerRow.h"
#include "screens/RailToolButton.h"
#include "screens/RoundedPanel.h"
#include "screens/ScreenColors.h"
#include "screens/SelectionMark.h"
#include "screens/SymbolIcon.h"
#include "screens/ThemedLabel.h"
#include "theme/ThemeManager.h"
#include "viewmodels/PagesViewModel.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
const QString title = u"Thêm Facebook Page"_s;
const QString closeToolTip = u"Đóng"_s;
const QString tokenCaption = u"ACCESS TOKEN"_s;
const QString tokenHint = u"Nhập User Access Token hoặc Page Access Token"_s;
const QString verifyText = u"Xác minh Token"_s;
const QString userTokenBanner = u"Đây là User Token. Chọn Page bạn muốn kết nối:"_s;
const QString pageTokenLabel = u"Page Token hợp lệ"_s;
const QString selectedPageLabel = u"Page đã chọn — sẽ dùng Page Access Token"_s;
const QString cancelText = u"Hủy"_s;
const QString addText = u"Thêm Page"_s;
// The add button while several Pages are picked.
QString addSeveralText(qsizetype count)
{
    return u"Thêm %1 Page"_s.arg(count);
}

constexpr int outerMargin = 16;
constexpr int columnSpacing = 16;
constexpr int tokenGroupSpacing = 6;
constexpr int editorHeight = 80;
constexpr int editorPadding = 4;
constexpr int editorRadius = 6;
constexpr int errorPadding = 8;
constexpr int errorRadius = 6;
constexpr int bannerPadding = 8;
constexpr int bannerRadius = 6;
constexpr int previewPadding = 10;
constexpr int previewRadius = 8;
constexpr int previewAvatarSize = 44;
constexpr int spinnerSize = 14;
constexpr int spinnerIntervalMs = 60;

QFont pixelFont(const QFont& base, int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QColor red(const QPalette& pal)
{
    return ScreenColors::destructive(pal);
}

QColor green(const QPalette& pal)
{
    return ScreenColors::connected(pal);
}

// Text and symbols on the error box and on a found Page's card, in their own colour.
QColor errorText(const QPalette& pal)
{
    return ScreenColors::textOnWashOf(red(pal), ScreenColors::errorWashOpacity, pal);
}
QColor errorSymbol(const QPalette& pal)
{
    return ScreenColors::symbolOnWashOf(red(pal), ScreenColors::errorWashOpacity, pal);
}
QColor confirmedText(const QPalette& pal)
{
    return ScreenColors::textOnWashOf(green(pal), ScreenColors::connectedWashOpacity, pal);
}
QColor confirmedSymbol(const QPalette& pal)
{
    return ScreenColors::symbolOnWashOf(green(pal), ScreenColors::connectedWashOpacity, pal);
}
QColor secondaryOnCard(const QPalette& pal)
{
    return ThemeColors::withContrast(pal.color(QPalette::PlaceholderText),
        ScreenColors::washOf(green(pal), ScreenColors::connectedWashOpacity, pal), ThemeColors::textContrast);
}

QCoro::Task<Result<MetaGraphClient::AvatarData>> fetchPicture(QPointer<MetaGraphClient> client, QString id)
{
    if (!client)
        co_return std::unexpected(AppError { MetaGraphClient::transportErrorDomain.toString(),
            QNetworkReply::OperationCanceledError, u"The request was cancelled."_s });
    co_return co_await client->fetchCustomerAvatarData(std::move(id));
}

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// A green check in a circle next to a label, redrawn when the palette changes.
class CheckMarkLabel : public QLabel
{
public:
    explicit CheckMarkLabel(int size)
        : m_size(size)
    {
        setFixedSize(size, size);
        refresh();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        QLabel::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            refresh();
    }

private:
    void refresh()
    {
        setPixmap(SelectionMark::checkCirclePixmap(m_size, confirmedSymbol(palette()), devicePixelRatioF()));
    }
    int m_size;
};
} // namespace

AddPageDialog::AddPageDialog(PagesViewModel& viewModel, const Account& account, QWidget* parent)
    : AddPageDialog(viewModel, account, ThemeManager::shared(), parent)
{
}

AddPageDialog::AddPageDialog(
    PagesViewModel& viewModel, const Account& account, ThemeManager& theme, QWidget* parent)
    : QDialog(parent)
    , m_viewModel(viewModel)
    , m_account(account)
    , m_theme(theme)
{
    setWindowModality(Qt::WindowModal);
    setFixedSize(dialogWidth, dialogHeight);
    setWindowTitle(title);
    // Take the window's accent roles, as a part of the window would.
    setAttribute(Qt::WA_WindowPropagation);
    buildLayout();

    connect(&m_viewModel, &PagesViewModel::verifyErrorChanged, this, [this] {
        // A failed add shows the model's message; a reset to none leaves the box as it is.
        if (const std::optional<QString> error = m_viewModel.verifyError()) {
            m_errorMessage = *error;
            refresh();
            // The list may have been scrolled down to the last picks: the message is above it.
            m_scroll->widget()->layout()->activate();
            m_scroll->ensureWidgetVisible(m_errorBox);
        }
    });
    // Pages added meanwhile, by this dialog or otherwise, show as added and leave the picks.
    connect(&m_viewModel, &PagesViewModel::pagesChanged, this, [this] {
        dropAddedPicks();
        refresh();
    });
    connect(&m_theme, &ThemeManager::changed, this, [this] {
        for (ThemedLabel* label : findChildren<ThemedLabel*>())
            label->refreshColor();
        update();
    });
    refresh();
    m_tokenEditor->setFocus();
}

QString AddPageDialog::token() const
{
    return m_tokenEditor->toPlainText();
}

QString AddPageDialog::trimmedToken(const QString& token)
{
    return token.trimmed();
}

bool AddPageDialog::canAdd() const
{
    switch (m_tokenType) {
    case TokenType::unknown:
        return false;
    case TokenType::pageToken:
        return m_directPageInfo.has_value();
    case TokenType::userToken:
        return !m_pickedIds.isEmpty();
    }
    return false;
}

QList<AddPageDialog::ResolvedPage> AddPageDialog::selectedResolvedPages() const
{
    QList<ResolvedPage> picked;
    for (const ResolvedPage& page : m_resolvedPages) {
        if (m_pickedIds.contains(page.id))
            picked.append(page);
    }
    return picked;
}

std::optional<AddPageDialog::ResolvedPage> AddPageDialog::selectedResolvedPage() const
{
    const QList<ResolvedPage> picked = selectedResolvedPages();
    if (picked.isEmpty())
        return std::nullopt;
    return picked.first();
}

bool AddPageDialog::isAlreadyAdded(const QString& id) const
{
    const QList<PageConfig> pages = m_viewModel.pages();
    return std::any_of(pages.cbegin(), pages.cend(),
        [&](const PageConfig& p) { return p.accountId == m_account.id && p.pageId == id; });
}

void AddPageDialog::dropAddedPicks()
{
    m_pickedIds.removeIf([this](const QString& id) { return isAlreadyAdded(id); });
}

void AddPageDialog::buildLayout()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_closeButton = DialogLayout::addHeader(*this, *root, title, closeToolTip, outerMargin).closeButton;

    const auto [scroll, content, column] = DialogLayout::makeBody(outerMargin, columnSpacing);
    m_scroll = scroll;

    // Token group.
    auto* tokenGroup = new QVBoxLayout;
    tokenGroup->setSpacing(tokenGroupSpacing);
    auto* caption = new QLabel(tokenCaption);
    caption->setFont(pixelFont(caption->font(), 10, QFont::Bold));
    caption->setForegroundRole(QPalette::PlaceholderText);
    tokenGroup->addWidget(caption);
    auto* editorFrame
        = new RoundedPanel(editorRadius, [](const QPalette& pal) { return pal.color(QPalette::Base); });
    editorFrame->setBorder(
        [](const QPalette& pal) {
            return ScreenColors::withOpacity(pal.color(QPalette::PlaceholderText), 0.2);
        },
        1);
    editorFrame->setFixedHeight(editorHeight);
    auto* editorLayout = new QVBoxLayout(editorFrame);
    editorLayout->setContentsMargins(editorPadding, editorPadding, editorPadding, editorPadding);
    m_tokenEditor = new QPlainTextEdit;
    m_tokenEditor->setFrameShape(QFrame::NoFrame);
    // The rounded frame behind it paints the background.
    QPalette clear = m_tokenEditor->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_tokenEditor->setPalette(clear);
    m_tokenEditor->viewport()->setAutoFillBackground(false);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    m_tokenEditor->setFont(mono);
    m_tokenEditor->setTabChangesFocus(true);
    m_tokenEditor->setAccessibleName(tokenCaption);
    m_tokenEditor->document()->setDocumentMargin(2);
    editorLayout->addWidget(m_tokenEditor);
    tokenGroup->addWidget(editorFrame);
    auto* hint = new QLabel(tokenHint);
    hint->setFont(pixelFont(hint->font(), 10));
    hint->setForegroundRole(QPalette::PlaceholderText);
    tokenGroup->addWidget(hint);
    column->addLayout(tokenGroup);
    connect(m_tokenEditor, &QPlainTextEdit::textChanged, this, &AddPageDialog::refreshVerifyButton);

    // Verify row.
    auto* verifyRow = new QHBoxLayout;
    m_verifyButton = new QPushButton(verifyText);
    m_verifyButton->setAutoDefault(false);
    verifyRow->addWidget(m_verifyButton);
    verifyRow->addStretch(1);
    column->addLayout(verifyRow);
    m_spinner = new QTimer(this);
    m_spinner->setInterval(spinnerIntervalMs);
    connect(m_spinner, &QTimer::timeout, this, [this] {
        m_spinnerAngle = (m_spinnerAngle + 30) % 360;
        refreshVerifyButton();
    });
    connect(
        m_verifyButton, &QPushButton::clicked, this, [this] { QCoro::connect(verifyToken(), this, [] {}); });

    // Error box.
    auto* errorBox = new RoundedPanel(errorRadius, [](const QPalette& pal) {
        return ScreenColors::withOpacity(red(pal), ScreenColors::errorWashOpacity);
    });
    auto* errorRow = new QHBoxLayout(errorBox);
    errorRow->setContentsMargins(errorPadding, errorPadding, errorPadding, errorPadding);
    errorRow->setSpacing(6);
    errorRow->addWidget(ThemedLabel::symbol(Symbol::warning, 12, errorSymbol), 0, Qt::AlignTop);
    auto* errorLabel = new ThemedLabel(QString(), errorText);
    errorLabel->setFont(pixelFont(errorLabel->font(), 11));
    errorLabel->setWordWrap(true);
    errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLabel->setTextFormat(Qt::PlainText);
    errorRow->addWidget(errorLabel, 1);
    m_errorBox = errorBox;
    m_errorLabel = errorLabel;
    column->addWidget(errorBox);

    // User-token list.
    m_userTokenList = new QWidget;
    auto* list = new QVBoxLayout(m_userTokenList);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(8);
    list->addWidget(new HairlineSeparator);
    auto* banner = new RoundedPanel(
        bannerRadius, [this](const QPalette& pal) { return m_theme.accentWashColor(pal); });
    auto* bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(bannerPadding, bannerPadding, bannerPadding, bannerPadding);
    bannerRow->setSpacing(6);
    const auto primary = [this](const QPalette& pal) { return m_theme.accentTextColor(pal); };
    bannerRow->addWidget(ThemedLabel::symbol(Symbol::info, 12, primary));
    auto* bannerText = new ThemedLabel(userTokenBanner, primary);
    bannerText->setFont(pixelFont(bannerText->font(), 11, QFont::Medium));
    bannerText->setWordWrap(true);
    bannerRow->addWidget(bannerText, 1);
    list->addWidget(banner);
    m_pickerColumn = new QVBoxLayout;
    m_pickerColumn->setSpacing(8);
    list->addLayout(m_pickerColumn);
    column->addWidget(m_userTokenList);

    // Preview cards.
    m_previewColumn = new QVBoxLayout;
    m_previewColumn->setSpacing(columnSpacing);
    column->addLayout(m_previewColumn);
    column->addStretch(1);

    scroll->setWidget(content);
    root->addWidget(scroll, 1);
    root->addWidget(new HairlineSeparator);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(outerMargin, outerMargin, outerMargin, outerMargin);
    m_cancelButton = new QPushButton(cancelText);
    m_cancelButton->setAutoDefault(false);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    m_addButton = new QPushButton(addText);
    m_addButton->setDefault(true);
    connect(
        m_addButton, &QPushButton::clicked, this, [this] { QCoro::connect(addSelectedPage(), this, [] {}); });
    footer->addWidget(m_cancelButton);
    footer->addStretch(1);
    footer->addWidget(m_addButton);
    root->addLayout(footer);
}

void AddPageDialog::refresh()
{
    refreshVerifyButton();
    m_errorBox->setVisible(m_errorMessage.has_value());
    m_errorLabel->setText(m_errorMessage.value_or(QString()));
    m_userTokenList->setVisible(m_tokenType == TokenType::userToken && !m_resolvedPages.isEmpty());
    for (PagePickerRow* row : std::as_const(m_pickerRows)) {
        row->setAlreadyAdded(isAlreadyAdded(row->page().id));
        row->setSelected(m_pickedIds.contains(row->page().id));
    }
    refreshPreviews();
    const qsizetype picked = m_tokenType == TokenType::userToken ? m_pickedIds.size() : 0;
    m_addButton->setText(picked > 1 ? addSeveralText(picked) : addText);
    // While an add runs, a second press would only meet its Pages as duplicates.
    m_addButton->setEnabled(canAdd() && !m_adding);
    Q_EMIT stateChanged();
}

void AddPageDialog::refreshVerifyButton()
{
    m_verifyButton->setEnabled(!trimmedToken(token()).isEmpty() && !m_isVerifying);
    const QColor ink = m_verifyButton->palette().color(
        m_verifyButton->isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
    if (m_isVerifying) {
        if (!m_spinner->isActive())
            m_spinner->start();
        m_verifyButton->setIcon(
            QIcon(SelectionMark::spinnerPixmap(spinnerSize, m_spinnerAngle, ink, devicePixelRatioF())));
    } else {
        m_spinner->stop();
        m_verifyButton->setIcon(SymbolIcon::icon(Symbol::shieldCheck, ink));
    }
}

void AddPageDialog::rebuildPickerRows()
{
    clearLayout(m_pickerColumn);
    m_pickerRows.clear();
    // Tab goes from the verify button through the rows, before the footer's buttons.
    QWidget* previous = m_verifyButton;
    for (const ResolvedPage& page : std::as_const(m_resolvedPages)) {
        auto* row = new PagePickerRow(page, pictureFetch(page.id, page.avatarUrl), m_theme);
        connect(row, &QAbstractButton::clicked, this,
            [this, row](bool checked) { setResolvedPagePicked(row->page(), checked); });
        m_pickerColumn->addWidget(row);
        m_pickerRows.append(row);
        QWidget::setTabOrder(previous, row);
        previous = row;
    }
}

void AddPageDialog::refreshPreviews()
{
    const bool showDirect = m_tokenType == TokenType::pageToken && m_directPageInfo;
    // One picked Page has its card; several have the check marks of their rows.
    const std::optional<ResolvedPage> selected
        = m_pickedIds.size() == 1 ? selectedResolvedPage() : std::nullopt;
    const bool showSelected = m_tokenType == TokenType::userToken && selected;
    const QString wanted = showDirect ? u"page:"_s + m_directPageInfo->id
        : showSelected                ? u"user:"_s + selected->id
                                      : QString();
    const QString shown = m_previewColumn->property("previewKey").toString();
    if (wanted == shown)
        return;
    clearLayout(m_previewColumn);
    m_pageTokenPreview = nullptr;
    m_selectedPagePreview = nullptr;
    m_previewColumn->setProperty("previewKey", wanted);
    if (showDirect) {
        m_pageTokenPreview = makePreview(*m_directPageInfo, m_directPageInfo->pictureUrl, pageTokenLabel);
        m_previewColumn->addWidget(m_pageTokenPreview);
    } else if (showSelected) {
        PageInfo info;
        info.id = selected->id;
        info.name = selected->name;
        m_selectedPagePreview = makePreview(info, selected->avatarUrl, selectedPageLabel);
        m_previewColumn->addWidget(m_selectedPagePreview);
    }
}

RemoteAvatar::PictureFetch AddPageDialog::pictureFetch(
    const QString& id, const std::optional<QString>& pictureUrl) const
{
    // The address itself is never loaded: it can carry a token, and a plain request to it would
    // bypass the account's proxy. It only tells that the Page has a picture.
    if (!pictureUrl || !m_client)
        return {};
    return [client = m_client, id] { return fetchPicture(client, id); };
}

QWidget* AddPageDialog::makePreview(
    const PageInfo& info, const std::optional<QString>& pictureUrl, const QString& label)
{
    auto* preview = new QWidget;
    auto* stack = new QVBoxLayout(preview);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(columnSpacing);
    stack->addWidget(new HairlineSeparator);

    auto* card = new RoundedPanel(previewRadius, [](const QPalette& pal) {
        return ScreenColors::withOpacity(green(pal), ScreenColors::connectedWashOpacity);
    });
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(previewPadding, previewPadding, previewPadding, previewPadding);
    row->setSpacing(10);
    row->addWidget(
        new RemoteAvatar(pictureFetch(info.id, pictureUrl), info.name, previewAvatarSize, m_theme));
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* name = new ElidedLabel(info.name);
    name->setFont(pixelFont(name->font(), 13, QFont::DemiBold));
    name->setObjectName(u"previewName"_s);
    name->setTextFormat(Qt::PlainText);
    auto* id = new ThemedLabel(u"ID: "_s + info.id, secondaryOnCard);
    id->setFont(pixelFont(id->font(), 10));
    id->setObjectName(u"previewId"_s);
    id->setTextFormat(Qt::PlainText);
    id->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* status = new QHBoxLayout;
    status->setSpacing(4);
    status->addWidget(new CheckMarkLabel(11));
    auto* statusText = new ThemedLabel(label, confirmedText);
    statusText->setFont(pixelFont(statusText->font(), 10, QFont::Medium));
    statusText->setObjectName(u"previewLabel"_s);
    status->addWidget(statusText);
    status->addStretch(1);
    text->addWidget(name);
    text->addWidget(id);
    text->addLayout(status);
    row->addLayout(text, 1);
    stack->addWidget(card);
    return preview;
}

QCoro::Task<> AddPageDialog::verifyToken()
{
    const QString token = trimmedToken(this->token());
    if (token.isEmpty() || m_isVerifying)
        co_return;
    m_isVerifying = true;
    m_errorMessage.reset();
    m_tokenType = TokenType::unknown;
    m_resolvedPages.clear();
    m_pickedIds.clear();
    m_directPageInfo.reset();
    rebuildPickerRows();
    refresh();

    QPointer<AddPageDialog> self(this);
    const Result<Account> requester = co_await m_viewModel.accountForRequests(m_account);
    if (!self)
        co_return;
    if (!requester) {
        m_isVerifying = false;
        m_errorMessage = requester.error().message;
        refresh();
        co_return;
    }
    // One client for both questions and the pictures of the answer, through the account's proxy
    // when it has one. The last check's pictures are gone with its rows and previews.
    if (m_client)
        m_client->deleteLater();
    m_client = new MetaGraphClient(token, *requester, m_viewModel.graphTimeouts(), this);
    const QPointer<MetaGraphClient> client = m_client;

    const Result<QList<ResolvedPage>> managed = co_await client->fetchManagedPages();
    if (!self)
        co_return;
    if (managed && !managed->isEmpty()) {
        m_resolvedPages = *managed;
        m_tokenType = TokenType::userToken;
        m_isVerifying = false;
        if (m_resolvedPages.size() == 1 && !isAlreadyAdded(m_resolvedPages.first().id))
            m_pickedIds.insert(m_resolvedPages.first().id);
        rebuildPickerRows();
        refresh();
        co_return;
    }
    if (!managed) {
        // Expected for a Page token; only a note on standard output, never in the log.
        const QString line = QString::fromLatin1(managedPagesFailureLine) + managed.error().message;
        std::fputs(line.toUtf8().constData(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        // Nothing answered (refused, proxy failure, time-out): /me would go the same way and
        // only keep the user waiting a second time.
        if (managed.error().domain == MetaGraphClient::transportErrorDomain) {
            m_isVerifying = false;
            m_errorMessage = managed.error().message;
            refresh();
            co_return;
        }
    }

    const Result<PageInfo> info = co_await client->fetchPageInfo();
    if (!self)
        co_return;
    m_isVerifying = false;
    if (info) {
        m_directPageInfo = *info;
        m_tokenType = TokenType::pageToken;
    } else {
        m_errorMessage = info.error().message;
    }
    refresh();
}

QCoro::Task<> AddPageDialog::addSelectedPage()
{
    if (!canAdd())
        co_return;
    // A second press while the first add runs would only meet the first one's Pages as duplicates.
    if (m_adding)
        co_return;
    m_adding = true;
    refresh();
    QPointer<AddPageDialog> self(this);
    PagesViewModel* viewModel = &m_viewModel;
    if (m_tokenType == TokenType::pageToken)
        co_await viewModel->addPage(trimmedToken(token()), m_account);
    else
        co_await viewModel->addPages(selectedResolvedPages(), m_account);
    if (!self)
        co_return;
    m_adding = false;
    if (!viewModel->verifyError())
        accept();
    else
        refresh();
}

void AddPageDialog::setResolvedPagePicked(const ResolvedPage& page, bool picked)
{
    if (picked && !isAlreadyAdded(page.id))
        m_pickedIds.insert(page.id);
    else
        m_pickedIds.remove(page.id);
    refresh();
}
