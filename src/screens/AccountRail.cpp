#include "screens/AccountRail.h"

#include "screens/AccountBadge.h"
#include "screens/AccountDetailDialog.h"
#include "screens/DashedAddButton.h"
#include "screens/HairlineSeparator.h"
#include "screens/InboxActions.h"
#include "screens/PlainText.h"
#include "screens/RailColumn.h"
#include "screens/RailToolButton.h"
#include "screens/ScreenColors.h"
#include "screens/SymbolIcon.h"
#include "screens/ThemePanel.h"
#include "theme/ThemeManager.h"
#include "viewmodels/AccountsViewModel.h"

#include <QCoroTask>
#include <QFrame>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
const QString homeToolTip = u"Quay về Hộp thư"_s;
const QString reloadToolTip = u"Tải lại trang"_s;
const QString zoomInToolTip = u"Phóng to"_s;
const QString zoomOutToolTip = u"Thu nhỏ"_s;
const QString themeToggleToolTip = u"Chuyển chế độ Sáng/Tối"_s;
const QString paletteToolTip = u"Cấu hình Giao diện màu sắc"_s;
const QString addAccountToolTip = u"Thêm tài khoản"_s;
const QString unsavedPasswordText
    = u"Chưa lưu được mật khẩu proxy. Tài khoản đã được lưu, hãy nhập lại mật khẩu sau."_s;

// The circles stay 6 apart and 8 from the ends of the column; their boxes are larger.
constexpr int badgeSpacing = 6;
constexpr int columnMargin = 8;
constexpr int badgeInset = (AccountBadge::outerSize - AccountBadge::circleSize) / 2;
constexpr int toolGlyphSize = 16;
constexpr int paletteGlyphSize = 16;
constexpr int separatorLength = 28;
constexpr int separatorMargin = 4;
constexpr int paletteBottomMargin = 8;
constexpr qreal backgroundOpacity = 0.6;
constexpr int popupGap = 6;
} // namespace

AccountRail::AccountRail(AccountsViewModel& viewModel, InboxActions& inboxActions, QWidget* parent)
    : AccountRail(viewModel, ThemeManager::shared(), inboxActions, parent)
{
}

AccountRail::AccountRail(
    AccountsViewModel& viewModel, ThemeManager& theme, InboxActions& inboxActions, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_theme(theme)
{
    setFixedWidth(railWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    auto* rail = new QVBoxLayout(this);
    rail->setContentsMargins(0, 0, 0, 0);
    rail->setSpacing(0);

    const RailColumn railColumn = RailColumn::make(columnMargin - badgeInset, badgeSpacing - 2 * badgeInset);
    m_scrollArea = railColumn.scrollArea;
    m_badgeColumn = railColumn.badges;
    m_addButton = new DashedAddButton(DashedAddButton::Outline::circle, addAccountToolTip);
    connect(m_addButton, &QAbstractButton::clicked, this, &AccountRail::openAddDialog);
    // The add circle has the badges' outer box too, so the spacing stays even.
    auto* addBox = new QWidget;
    addBox->setFixedSize(AccountBadge::outerSize, AccountBadge::outerSize);
    auto* addBoxLayout = new QVBoxLayout(addBox);
    addBoxLayout->setContentsMargins(badgeInset, badgeInset, badgeInset, badgeInset);
    addBoxLayout->addWidget(m_addButton);
    m_badgeColumn->addWidget(addBox, 0, Qt::AlignHCenter);
    // Everything under the badges sits at the bottom; the scrolling column takes the rest.
    rail->addWidget(m_scrollArea, 1);

    buildTools(rail, inboxActions);

    connect(&m_viewModel, &AccountsViewModel::accountsChanged, this, &AccountRail::rebuildBadges);
    connect(&m_viewModel, &AccountsViewModel::selectedAccountChanged, this, &AccountRail::refreshSelection);
    connect(&m_theme, &ThemeManager::changed, this, [this] {
        refreshThemeToggle();
        update();
    });
    rebuildBadges();
    refreshThemeToggle();
}

void AccountRail::buildTools(QVBoxLayout* layout, InboxActions& inboxActions)
{
    auto tool = [&](const QString& icon, int glyph, const QString& tip, auto action) {
        auto* button = new RailToolButton(icon, glyph, tip);
        connect(button, &QAbstractButton::clicked, this, action);
        layout->addWidget(button, 0, Qt::AlignHCenter);
        return button;
    };
    auto inboxTool = [&](const QString& icon, const QString& tip, QAction& action) {
        auto* button = new RailToolButton(icon, toolGlyphSize, tip);
        button->setAction(&action);
        layout->addWidget(button, 0, Qt::AlignHCenter);
        return button;
    };
    auto separator = [&] {
        layout->addWidget(new HairlineSeparator(separatorLength, separatorMargin), 0, Qt::AlignHCenter);
    };

    m_homeButton = inboxTool(Symbol::home, homeToolTip, inboxActions.goHome());
    m_reloadButton = inboxTool(Symbol::reload, reloadToolTip, inboxActions.reload());
    separator();
    m_zoomInButton = inboxTool(Symbol::zoomIn, zoomInToolTip, inboxActions.zoomIn());
    m_zoomOutButton = inboxTool(Symbol::zoomOut, zoomOutToolTip, inboxActions.zoomOut());
    separator();
    m_themeToggleButton
        = tool(Symbol::sun, toolGlyphSize, themeToggleToolTip, [this] { m_theme.toggleTheme(); });
    m_paletteButton = tool(Symbol::palette, paletteGlyphSize, paletteToolTip, [this] { openThemePopup(); });
    layout->addSpacing(paletteBottomMargin);
}

AccountDetailDialog* AccountRail::addDialog() const
{
    return m_addDialog;
}

AccountDetailDialog* AccountRail::editDialog() const
{
    return m_editDialog;
}

QFrame* AccountRail::themePopup() const
{
    return m_themePopup;
}

QList<AccountBadge*> AccountRail::badges() const
{
    QList<AccountBadge*> list;
    for (const QUuid& id : m_order)
        list.append(m_badges.value(id));
    return list;
}

QSize AccountRail::sizeHint() const
{
    return { railWidth, QWidget::sizeHint().height() };
}

void AccountRail::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ScreenColors::withOpacity(palette().color(QPalette::Window), backgroundOpacity));
}

void AccountRail::setUnreadCounts(const QHash<QUuid, int>& countsByAccountId)
{
    m_unreadCounts = countsByAccountId;
    for (AccountBadge* badge : std::as_const(m_badges))
        badge->setUnreadCount(m_unreadCounts.value(badge->account().id));
}

void AccountRail::rebuildBadges()
{
    RailColumn::syncBadges(
        *m_badgeColumn, m_badges, m_order, m_viewModel.accounts(),
        [](AccountBadge& badge, const Account& account) { badge.setAccount(account); },
        [this](const Account& account) {
            auto* badge = new AccountBadge(account, m_theme);
            connect(badge, &QAbstractButton::clicked, this,
                [this, badge] { m_viewModel.selectAccount(badge->account()); });
            connect(badge, &AccountBadge::editRequested, this,
                [this](const Account& edited) { openEditDialog(edited); });
            connect(badge, &AccountBadge::deleteRequested, this,
                [this](const Account& deleted) { m_viewModel.deleteAccount(deleted); });
            badge->setUnreadCount(m_unreadCounts.value(account.id));
            return badge;
        });
    for (AccountBadge* badge : std::as_const(m_badges))
        badge->show();
    const QList<AccountBadge*> ordered = badges();
    RailColumn::orderFocusChain(
        m_badgeColumn->parentWidget(), QList<QWidget*>(ordered.cbegin(), ordered.cend()));
    m_badgeFocus->setMembers(QList<QAbstractButton*>(ordered.cbegin(), ordered.cend()));
    refreshSelection();
}

void AccountRail::refreshSelection()
{
    const std::optional<Account> selected = m_viewModel.selectedAccount();
    for (AccountBadge* badge : std::as_const(m_badges))
        badge->setSelected(selected && selected->id == badge->account().id);
    m_badgeFocus->refresh();
}

void AccountRail::refreshThemeToggle()
{
    const bool light = m_theme.appearanceMode() == QLatin1StringView(ThemeManager::lightMode);
    m_themeToggleButton->setIconName(light ? Symbol::moon : Symbol::sun);
}

void AccountRail::openAddDialog()
{
    if (m_addDialog)
        return;
    m_addDialog = new AccountDetailDialog(
        AccountDetailDialog::Mode::add(),
        [this](const QString& name, const QString& host, qint64 port, const QString& user,
            const std::optional<QString>& password, bool enabled, bool ownSession) {
            reportUnsavedPassword(m_viewModel.addAccount(
                name, host, port, user, password.value_or(QString()), enabled, ownSession));
        },
        this);
    connect(m_addDialog, &QDialog::finished, m_addDialog, &QObject::deleteLater);
    m_addDialog->open();
}

void AccountRail::openEditDialog(const Account& account)
{
    if (m_editDialog)
        return;
    AccountDetailDialog* dialog = new AccountDetailDialog(
        AccountDetailDialog::Mode::edit(account),
        [this, original = account](const QString& name, const QString& host, qint64 port, const QString& user,
            const std::optional<QString>& password, bool enabled, bool ownSession) {
            Account edited = original;
            edited.name = name;
            edited.proxyHost = host;
            edited.proxyPort = port;
            edited.proxyUsername = user;
            edited.proxyEnabled = enabled;
            edited.ownBrowserSession = ownSession;
            reportUnsavedPassword(m_viewModel.updateAccount(edited, password));
        },
        this);
    m_editDialog = dialog;
    QCoro::connect(m_viewModel.proxyPassword(account), dialog,
        [dialog](const Result<QString>& password) { dialog->setStoredPassword(password); });
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->open();
}

void AccountRail::reportUnsavedPassword(QCoro::Task<Result<void>>&& saving)
{
    QCoro::connect(std::move(saving), this, [this](const Result<void>& saved) {
        if (saved)
            return;
        // Not modal to the application: the rest of the window keeps working behind it.
        auto* box = new QMessageBox(
            QMessageBox::Warning, u"Tessaro"_s, unsavedPasswordText, QMessageBox::Ok, window());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setTextFormat(Qt::PlainText);
        // Unlike the text, the informative text keeps Qt::AutoText whatever setTextFormat() says.
        box->setInformativeText(PlainText::forAutoText(saved.error().message));
        box->setObjectName(u"unsavedPasswordBox"_s);
        box->open();
    });
}

void AccountRail::openThemePopup()
{
    if (m_themePopup)
        return;
    auto* popup = new QFrame(this, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setAttribute(Qt::WA_WindowPropagation);
    popup->setFrameShape(QFrame::StyledPanel);
    popup->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ThemePanel(m_theme, popup));
    popup->adjustSize();

    // Out of the palette button's trailing side, just clear of the rail, vertically centred on
    // the button and kept on the screen.
    const int railRight = mapToGlobal(QPoint(width(), 0)).x();
    const int buttonMiddle = m_paletteButton->mapToGlobal(QPoint(0, m_paletteButton->height() / 2)).y();
    QPoint topLeft(railRight + popupGap, buttonMiddle - popup->height() / 2);
    if (const QScreen* screen = m_paletteButton->screen()) {
        const QRect available = screen->availableGeometry();
        topLeft.setY(std::clamp(
            topLeft.y(), available.top(), std::max(available.top(), available.bottom() - popup->height())));
    }
    popup->move(topLeft);
    m_themePopup = popup;
    // Clicking outside closes the popup, which deletes it.
    popup->show();
}
