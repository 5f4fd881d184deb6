#include "screens/PageListView.h"
#include "screens/RailColumn.h"

#include "diagnostics/AppNotifications.h"
#include "screens/AddPageSheet.h"
#include "screens/DashedAddButton.h"
#include "screens/PageBadge.h"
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
        setFixedSize(PageListView::railWidth, arrowGlyphSize + 8);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QColor color = ScreenColors::withOpacity(ScreenColors::secondaryLabel(palette()), arrowOpacity);
        const QPixmap glyph = SymbolIcon::glyph(Symbol::arrowLeft, arrowGlyphSize, color, devicePixelRatioF());
        if (glyph.isNull())
            return;
        const QSizeF logical = glyph.deviceIndependentSize();
        painter.drawPixmap(QPointF((width() - logical.width()) / 2.0, (height() - logical.height()) / 2.0), glyph);
    }
};
}

PageListView::PageListView(PagesViewModel& viewModel, QWidget* parent)
    : PageListView(viewModel, DataStore::shared(), ThemeManager::shared(), AppNotifications::shared(), parent)
{
}

PageListView::PageListView(PagesViewModel& viewModel, DataStore& store, ThemeManager& theme,
    AppNotifications& notifications, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_store(store)
    , m_theme(theme)
    , m_notifications(notifications)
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
    connect(m_addButton, &QAbstractButton::clicked, this, [this] { m_viewModel.setShowAddSheet(true); });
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

    connect(&m_viewModel, &PagesViewModel::pagesChanged, this, &PageListView::rebuildBadges);
    connect(&m_viewModel, &PagesViewModel::selectedPageChanged, this, &PageListView::refreshSelection);
    connect(&m_viewModel, &PagesViewModel::showAddSheetChanged, this, &PageListView::syncSheet);
    connect(&m_viewModel, &PagesViewModel::changed, this, qOverload<>(&QWidget::update));
    connect(&m_theme, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
    rebuildBadges();
    refreshAccountState();
    QMetaObject::invokeMethod(this, &PageListView::syncSheet, Qt::QueuedConnection);
}

void PageListView::setAccount(const std::optional<Account>& account)
{
    m_account = account;
    refreshAccountState();
}

QDialog* PageListView::addPageSheet() const
{
    return m_sheet;
}

QList<PageBadge*> PageListView::badges() const
{
    QList<PageBadge*> list;
    if (!m_account)
        return list;
    for (const QUuid& id : m_order)
        list.append(m_badges.value(id));
    return list;
}

QSize PageListView::sizeHint() const
{
    return {railWidth, QWidget::sizeHint().height()};
}

void PageListView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ScreenColors::withOpacity(ScreenColors::windowBackground(palette()), backgroundOpacity));
}

void PageListView::rebuildBadges()
{
    // Whether the badges show is the account state's business (refreshAccountState below).
    RailColumn::syncBadges(*m_badgeColumn, m_badges, m_order, m_viewModel.pages(),
        [](PageBadge& badge, const PageConfig& page) { badge.setPage(page); },
        [this](const PageConfig& page) {
            auto* badge = new PageBadge(page, m_store, m_theme, m_notifications);
            connect(badge, &QAbstractButton::clicked, this, [this, badge] { m_viewModel.selectPage(badge->page()); });
            connect(badge, &PageBadge::deleteRequested, this,
                [this](const PageConfig& deleted) { m_viewModel.deletePage(deleted); });
            return badge;
        });
    refreshSelection();
    refreshAccountState();
}

void PageListView::refreshSelection()
{
    const std::optional<PageConfig> selected = m_viewModel.selectedPage();
    for (PageBadge* badge : std::as_const(m_badges))
        badge->setSelected(selected && selected->id == badge->page().id);
}

void PageListView::refreshAccountState()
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

void PageListView::syncSheet()
{
    if (m_viewModel.showAddSheet() && !m_sheet) {
        QDialog* sheet = nullptr;
        if (m_account) {
            sheet = new AddPageSheet(m_viewModel, *m_account, m_theme, this);
        } else {
            // No account to add to: the sheet opens with nothing in it.
            sheet = new QDialog(this);
            sheet->setWindowModality(Qt::WindowModal);
            sheet->setAttribute(Qt::WA_WindowPropagation);
            sheet->setFixedSize(AddPageSheet::sheetWidth, AddPageSheet::sheetHeight);
        }
        m_sheet = sheet;
        connect(sheet, &QDialog::finished, this, [this, sheet] {
            sheet->deleteLater();
            m_viewModel.setShowAddSheet(false);
        });
        sheet->open();
    } else if (!m_viewModel.showAddSheet() && m_sheet) {
        m_sheet->reject();
    }
}
