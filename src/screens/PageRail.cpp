#include "screens/PageRail.h"

#include "screens/AddPageDialog.h"
#include "screens/DashedAddButton.h"
#include "screens/PageBadge.h"
#include "screens/RailColumn.h"
#include "screens/ScreenColors.h"
#include "screens/SymbolIcon.h"
#include "storage/DataStore.h"
#include "theme/ThemeManager.h"
#include "viewmodels/PagesViewModel.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
const QString addPageToolTip = u"Thêm Page"_s;

constexpr int columnMargin = 8;
constexpr qreal backgroundOpacity = 0.4;
constexpr int arrowGlyphSize = 16;
constexpr qreal arrowOpacity = 0.3;

// The badges are 44 high so the selection ring fits; their pictures stay 6 apart and 8 from
// the ends of the column, as the rail's rhythm asks.
constexpr int badgeInset = (PageBadge::outerSize - PageBadge::pictureSize) / 2;
constexpr int badgeSpacing = 6 - 2 * badgeInset;

class FaintArrow : public QWidget
{
public:
    FaintArrow()
    {
        setFixedSize(PageRail::railWidth, arrowGlyphSize + 8);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QColor color
            = ScreenColors::withOpacity(palette().color(QPalette::PlaceholderText), arrowOpacity);
        const QPixmap glyph
            = SymbolIcon::glyph(Symbol::arrowLeft, arrowGlyphSize, color, devicePixelRatioF());
        if (glyph.isNull())
            return;
        const QSizeF logical = glyph.deviceIndependentSize();
        painter.drawPixmap(
            QPointF((width() - logical.width()) / 2.0, (height() - logical.height()) / 2.0), glyph);
    }
};
} // namespace

PageRail::PageRail(PagesViewModel& viewModel, QWidget* parent)
    : PageRail(viewModel, DataStore::shared(), ThemeManager::shared(), parent)
{
}

PageRail::PageRail(PagesViewModel& viewModel, DataStore& store, ThemeManager& theme, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_store(store)
    , m_theme(theme)
{
    setFixedWidth(railWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    auto* rail = new QVBoxLayout(this);
    rail->setContentsMargins(0, 0, 0, 0);
    rail->setSpacing(0);

    const RailColumn railColumn = RailColumn::make(columnMargin - badgeInset, badgeSpacing);
    m_scrollArea = railColumn.scrollArea;
    m_badgeColumn = railColumn.badges;
    m_addButton = new DashedAddButton(DashedAddButton::Outline::roundedSquare, addPageToolTip);
    connect(m_addButton, &QAbstractButton::clicked, this, &PageRail::openAddDialog);
    // The add square has the badges' outer box too, so the spacing stays even.
    auto* addBox = new QWidget;
    addBox->setFixedSize(PageBadge::outerSize, PageBadge::outerSize);
    auto* addBoxLayout = new QVBoxLayout(addBox);
    addBoxLayout->setContentsMargins(badgeInset, badgeInset, badgeInset, badgeInset);
    addBoxLayout->addWidget(m_addButton);
    m_badgeColumn->addWidget(addBox, 0, Qt::AlignHCenter);
    m_gapAboveArrow = new QSpacerItem(0, 0);
    m_gapBelowArrow = new QSpacerItem(0, 0);
    rail->addItem(m_gapAboveArrow);
    rail->addWidget(m_scrollArea, 1);
    m_arrow = new FaintArrow;
    rail->addWidget(m_arrow, 0, Qt::AlignHCenter);
    rail->addItem(m_gapBelowArrow);

    connect(&m_viewModel, &PagesViewModel::pagesChanged, this, &PageRail::rebuildBadges);
    connect(&m_viewModel, &PagesViewModel::selectedPageChanged, this, &PageRail::refreshSelection);
    connect(&m_viewModel, &PagesViewModel::changed, this, qOverload<>(&QWidget::update));
    connect(&m_theme, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
    rebuildBadges();
    refreshAccountState();
}

void PageRail::setAccount(const std::optional<Account>& account)
{
    m_account = account;
    refreshAccountState();
}

QDialog* PageRail::addPageDialog() const
{
    return m_dialog;
}

QList<PageBadge*> PageRail::badges() const
{
    QList<PageBadge*> list;
    if (!m_account)
        return list;
    for (const QUuid& id : m_order)
        list.append(m_badges.value(id));
    return list;
}

QSize PageRail::sizeHint() const
{
    return { railWidth, QWidget::sizeHint().height() };
}

void PageRail::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ScreenColors::withOpacity(palette().color(QPalette::Window), backgroundOpacity));
}

void PageRail::setUnreadCounts(const QHash<QUuid, int>& countsByPageRecordId)
{
    m_unreadCounts = countsByPageRecordId;
    for (PageBadge* badge : std::as_const(m_badges))
        applyMarks(*badge);
}

void PageRail::setMutedPages(const QSet<QUuid>& pageRecordIds)
{
    m_mutedPages = pageRecordIds;
    for (PageBadge* badge : std::as_const(m_badges))
        applyMarks(*badge);
}

void PageRail::applyMarks(PageBadge& badge) const
{
    const QUuid id = badge.page().id;
    badge.setUnreadCount(m_unreadCounts.value(id));
    badge.setMuted(m_mutedPages.contains(id));
}

void PageRail::rebuildBadges()
{
    // Whether the badges show is the account state's business (refreshAccountState below).
    RailColumn::syncBadges(
        *m_badgeColumn, m_badges, m_order, m_viewModel.pages(),
        [](PageBadge& badge, const PageConfig& page) { badge.setPage(page); },
        [this](const PageConfig& page) {
            auto* badge = new PageBadge(page, m_store, m_theme);
            connect(badge, &QAbstractButton::clicked, this,
                [this, badge] { m_viewModel.selectPage(badge->page()); });
            connect(badge, &PageBadge::deleteRequested, this,
                [this](const PageConfig& deleted) { m_viewModel.deletePage(deleted); });
            connect(badge, &PageBadge::muteRequested, this, &PageRail::muteRequested);
            applyMarks(*badge);
            return badge;
        });
    QList<QWidget*> chain;
    QList<QAbstractButton*> members;
    for (const QUuid& id : std::as_const(m_order)) {
        chain.append(m_badges.value(id));
        members.append(m_badges.value(id));
    }
    RailColumn::orderFocusChain(m_badgeColumn->parentWidget(), chain);
    m_badgeFocus->setMembers(members);
    refreshSelection();
    refreshAccountState();
}

void PageRail::refreshSelection()
{
    const std::optional<PageConfig> selected = m_viewModel.selectedPage();
    for (PageBadge* badge : std::as_const(m_badges))
        badge->setSelected(selected && selected->id == badge->page().id);
    m_badgeFocus->refresh();
}

void PageRail::refreshAccountState()
{
    const bool hasAccount = m_account.has_value();
    for (PageBadge* badge : std::as_const(m_badges))
        badge->setVisible(hasAccount);
    m_addButton->parentWidget()->setVisible(hasAccount);
    // With no account the arrow sits in the middle of the rail's height, between two gaps.
    m_scrollArea->setVisible(hasAccount);
    m_arrow->setVisible(!hasAccount);
    const QSizePolicy::Policy gap = hasAccount ? QSizePolicy::Fixed : QSizePolicy::Expanding;
    m_gapAboveArrow->changeSize(0, 0, QSizePolicy::Minimum, gap);
    m_gapBelowArrow->changeSize(0, 0, QSizePolicy::Minimum, gap);
    layout()->invalidate();
}

void PageRail::openAddDialog()
{
    if (m_dialog)
        return;
    QDialog* dialog = nullptr;
    if (m_account) {
        dialog = new AddPageDialog(m_viewModel, *m_account, m_theme, this);
    } else {
        // No account to add to: the dialog opens with nothing in it.
        dialog = new QDialog(this);
        dialog->setWindowModality(Qt::WindowModal);
        dialog->setAttribute(Qt::WA_WindowPropagation);
        dialog->setFixedSize(AddPageDialog::dialogWidth, AddPageDialog::dialogHeight);
    }
    m_dialog = dialog;
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->open();
}
