#include "screens/ThemePanel.h"

#include "screens/RailColumn.h"
#include "screens/ScreenColors.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeManager.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

using namespace Qt::StringLiterals;

namespace {

// Sizes are in points, one logical pixel each.
constexpr int panelPadding = 14;
constexpr int sectionSpacing = 14;
constexpr int stackSpacing = 6;
constexpr int modeButtonSpacing = 6;
constexpr int modeButtonVerticalPadding = 6;
constexpr int modeButtonSymbolGap = 4;
constexpr qreal cornerRadius = 6.0;
constexpr int swatchAreaHeight = 190;
constexpr int swatchColumnWidth = 26;
constexpr int swatchSpacing = 8;
constexpr int swatchCircle = 22;
constexpr int swatchRing = 26;
constexpr qreal swatchRingWidth = 1.5;
constexpr int gridPaddingVertical = 6;
constexpr int gridPaddingHorizontal = 4;
// A swatch widget is one point larger than its column on every side so the ring's stroke,
// which straddles the 26-point circle, is not clipped; spacing and padding shrink to match,
// which leaves every circle exactly where the 26-point grid puts it.
constexpr int ringAllowance = 1;
constexpr int swatchWidgetSize = swatchColumnWidth + 2 * ringAllowance;
constexpr int scrollIndicatorWidth = 5;

constexpr int titlePoints = 13;
constexpr int captionPoints = 9;
constexpr int controlPoints = 10;

enum Symbol { SunMaxFill, MoonFill, DesktopComputer };

QColor primaryLabel(const QPalette& p)
{
    return p.color(QPalette::WindowText);
}
QColor secondaryLabel(const QPalette& p)
{
    return ScreenColors::secondaryText(p);
}
// The swatch well's control background opacity.
constexpr qreal wellOpacity = 0.3;

QColor controlBackground(const QPalette& p)
{
    return p.color(QPalette::Base);
}
QColor separator(const QPalette& p)
{
    return ScreenColors::withOpacity(p.color(QPalette::WindowText), 0.12);
}

QFont systemFont(const QFont& base, int points, QFont::Weight weight)
{
    QFont f = base;
    f.setPixelSize(points);
    f.setWeight(weight);
    return f;
}

bool showsKeyboardFocus(const QWidget* w)
{
    return w->hasFocus() && w->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void paintSymbol(QPainter& p, Symbol symbol, const QRectF& box, const QColor& colour)
{
    const qreal s = box.width();
    const QPointF c = box.center();
    p.save();
    switch (symbol) {
    case SunMaxFill: {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(c, s * 0.22, s * 0.22);
        p.setPen(QPen(colour, s * 0.11, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 8; ++i) {
            const qreal a = i * std::numbers::pi / 4.0;
            const QPointF dir(std::cos(a), std::sin(a));
            p.drawLine(c + dir * (s * 0.36), c + dir * (s * 0.49));
        }
        break;
    }
    case MoonFill: {
        QPainterPath disc;
        disc.addEllipse(c, s * 0.44, s * 0.44);
        QPainterPath bite;
        bite.addEllipse(c + QPointF(s * 0.26, -s * 0.22), s * 0.36, s * 0.36);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPath(disc.subtracted(bite));
        break;
    }
    case DesktopComputer: {
        const qreal w = s * 0.98;
        const QRectF screen(c.x() - w / 2, box.top() + s * 0.06, w, s * 0.64);
        p.setPen(QPen(colour, s * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(screen, s * 0.1, s * 0.1);
        p.drawLine(QPointF(c.x(), screen.bottom()), QPointF(c.x(), box.top() + s * 0.88));
        p.drawLine(
            QPointF(c.x() - s * 0.22, box.top() + s * 0.9), QPointF(c.x() + s * 0.22, box.top() + s * 0.9));
        break;
    }
    }
    p.restore();
}

void paintCheckmark(QPainter& p, const QPointF& c, const QColor& colour)
{
    QPainterPath mark;
    mark.moveTo(c + QPointF(-3.8, 0.2));
    mark.lineTo(c + QPointF(-1.2, 2.8));
    mark.lineTo(c + QPointF(3.9, -2.9));
    p.save();
    p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(mark);
    p.restore();
}

// A one-line label painted in a colour resolved from its palette at paint time, so it follows
// a palette change without being told.
class ThemedLabel : public QLabel
{
public:
    using Colour = std::function<QColor(const QPalette&)>;

    ThemedLabel(const QString& text, int points, QFont::Weight weight, Colour colour, QWidget* parent)
        : QLabel(text, parent)
        , m_colour(std::move(colour))
    {
        setFont(systemFont(font(), points, weight));
        setTextFormat(Qt::PlainText);
    }

    // May shrink below its text, which is then elided (at most one line).
    void setElidable(bool on) { m_elidable = on; }

    QSize minimumSizeHint() const override
    {
        const QSize hint = QLabel::minimumSizeHint();
        return m_elidable ? QSize(0, hint.height()) : hint;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setFont(font());
        p.setPen(m_colour(palette()));
        const QRect r = contentsRect();
        p.drawText(r, int(alignment()) | Qt::TextSingleLine,
            fontMetrics().elidedText(text(), Qt::ElideRight, r.width()));
    }

private:
    Colour m_colour;
    bool m_elidable = false;
};

class Divider : public QWidget
{
public:
    explicit Divider(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), separator(palette()));
    }
};

// A mode button without bezel: symbol and title on the accent when selected, on a faint
// control background with a hairline border otherwise.
class AppearanceModeButton : public QAbstractButton
{
public:
    AppearanceModeButton(const ThemeManager& manager, const QString& mode, const QString& title,
        Symbol symbol, QWidget* parent)
        : QAbstractButton(parent)
        , m_manager(manager)
        , m_symbol(symbol)
    {
        setObjectName(u"appearanceButton."_s + mode);
        setText(title);
        setAccessibleName(title);
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setProperty("mode", mode);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics fm(titleFont(true));
        const int content = std::max(fm.height(), symbolSize());
        return { symbolSize() + modeButtonSymbolGap + fm.horizontalAdvance(text())
                + 2 * modeButtonVerticalPadding,
            content + 2 * modeButtonVerticalPadding };
    }
    QSize minimumSizeHint() const override { return { 0, sizeHint().height() }; }

protected:
    // The selection mirrors the theme manager; a click only asks it to change.
    void nextCheckState() override { }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPalette& pal = palette();
        const bool selected = isChecked();
        const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(frame, cornerRadius, cornerRadius);

        p.fillPath(shape,
            selected ? m_manager.accentFillColor(pal)
                     : ScreenColors::withOpacity(controlBackground(pal), 0.5));
        if (isDown())
            p.fillPath(shape, ScreenColors::withOpacity(primaryLabel(pal), 0.08));
        if (showsKeyboardFocus(this)) {
            p.setPen(QPen(pal.color(QPalette::Highlight), 2.0));
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), cornerRadius - 0.5, cornerRadius - 0.5);
        } else if (!selected) {
            p.setPen(QPen(ScreenColors::withOpacity(secondaryLabel(pal), 0.2), 1.0));
            p.drawPath(shape);
        }

        const QColor foreground = selected ? m_manager.onAccentFillColor(pal) : primaryLabel(pal);
        const QFont font = titleFont(selected);
        const QFontMetricsF fm(font);
        const qreal symbol = symbolSize();
        const qreal textWidth = fm.horizontalAdvance(text());
        const qreal left = (width() - (symbol + modeButtonSymbolGap + textWidth)) / 2.0;
        paintSymbol(p, m_symbol, QRectF(left, (height() - symbol) / 2.0, symbol, symbol), foreground);
        p.setFont(font);
        p.setPen(foreground);
        p.drawText(QRectF(left + symbol + modeButtonSymbolGap, 0, textWidth + 1, height()),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }

private:
    QFont titleFont(bool selected) const
    {
        return systemFont(font(), controlPoints, selected ? QFont::Bold : QFont::Normal);
    }
    // A symbol at 10 points is about as tall as the font's capitals plus a little.
    static int symbolSize() { return 11; }

    const ThemeManager& m_manager;
    Symbol m_symbol;
};

// One preset: its own colour in a 22-point circle, a checkmark and a ring when selected.
class PresetSwatchButton : public QAbstractButton
{
public:
    PresetSwatchButton(const ColorPreset& preset, QWidget* parent)
        : QAbstractButton(parent)
        , m_colour { hex(preset.lightHex), hex(preset.darkHex) }
    {
        setObjectName(u"presetButton."_s + preset.id);
        setToolTip(preset.name);
        setAccessibleName(preset.name);
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setFixedSize(swatchWidgetSize, swatchWidgetSize);
        setProperty("presetId", preset.id);
    }

protected:
    void nextCheckState() override { }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPalette& pal = palette();
        const QPointF centre = QRectF(rect()).center();
        const bool selected = isChecked();

        p.setPen(Qt::NoPen);
        const QColor fill = m_colour.resolve(pal);
        p.setBrush(fill);
        p.drawEllipse(centre, swatchCircle / 2.0, swatchCircle / 2.0);
        // A swatch must show its preset's own colour; one too close to the well behind it (amber
        // in light) gets an outline that stands out at 3:1.
        const QColor behind = ThemeColors::composited(
            ScreenColors::withOpacity(controlBackground(pal), wellOpacity), pal.color(QPalette::Window));
        if (ThemeColors::contrastRatio(fill, behind) < ThemeColors::graphicContrast) {
            p.setPen(QPen(ScreenColors::mark(fill, behind), 1.0));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(centre, swatchCircle / 2.0 - 0.5, swatchCircle / 2.0 - 0.5);
            p.setPen(Qt::NoPen);
        }
        if (isDown()) {
            p.setBrush(ScreenColors::withOpacity(Qt::black, 0.15));
            p.drawEllipse(centre, swatchCircle / 2.0, swatchCircle / 2.0);
        }
        if (selected)
            paintCheckmark(p, centre, ThemeColors::textOn(m_colour.resolve(pal)));

        QColor ring = selected ? primaryLabel(pal) : QColor(Qt::transparent);
        if (showsKeyboardFocus(this))
            ring = pal.color(QPalette::Highlight);
        if (ring.alpha() > 0) {
            p.setPen(QPen(ring, swatchRingWidth));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(centre, swatchRing / 2.0, swatchRing / 2.0);
        }
    }

private:
    DynamicColor m_colour;
};

// An overlay scroll indicator: a thin rounded handle drawn over the content's trailing edge,
// the way the swatch well shows its position without giving up width to a scroll bar.
class OverlayScrollIndicator : public QScrollBar
{
public:
    OverlayScrollIndicator(QScrollBar* tracked, QWidget* parent)
        : QScrollBar(Qt::Vertical, parent)
    {
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_OpaquePaintEvent, false);
        const auto follow = [this, tracked] {
            setRange(tracked->minimum(), tracked->maximum());
            setPageStep(tracked->pageStep());
            setSingleStep(tracked->singleStep());
            setValue(tracked->value());
            setVisible(tracked->maximum() > tracked->minimum());
        };
        connect(tracked, &QScrollBar::rangeChanged, this, follow);
        connect(tracked, &QScrollBar::valueChanged, this, [this](int v) { setValue(v); });
        connect(this, &QScrollBar::valueChanged, tracked, [tracked](int v) { tracked->setValue(v); });
        follow();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (maximum() <= minimum())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF handle = handleRect();
        const qreal opacity = m_dragging || underMouse() ? 0.45 : 0.3;
        p.setPen(Qt::NoPen);
        p.setBrush(ScreenColors::withOpacity(primaryLabel(palette()), opacity));
        p.drawRoundedRect(handle, handle.width() / 2.0, handle.width() / 2.0);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        const QRectF handle = handleRect();
        if (handle.contains(event->position())) {
            m_dragging = true;
            m_grabOffset = event->position().y() - handle.top();
        } else {
            triggerAction(event->position().y() < handle.top() ? SliderPageStepSub : SliderPageStepAdd);
        }
        update();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!m_dragging)
            return;
        const QRectF track = trackRect();
        const qreal free = track.height() - handleRect().height();
        if (free <= 0)
            return;
        const qreal fraction
            = std::clamp((event->position().y() - m_grabOffset - track.top()) / free, 0.0, 1.0);
        setValue(minimum() + int(std::lround(fraction * (maximum() - minimum()))));
    }

    void mouseReleaseEvent(QMouseEvent*) override
    {
        m_dragging = false;
        update();
    }

    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    QRectF trackRect() const { return QRectF(rect()).adjusted(0, 3, -1, -3); }

    QRectF handleRect() const
    {
        const QRectF track = trackRect();
        const qreal span = maximum() - minimum();
        const qreal length = std::max(18.0, track.height() * pageStep() / (span + pageStep()));
        const qreal top = track.top() + (track.height() - length) * (value() - minimum()) / span;
        return { track.right() - scrollIndicatorWidth, top, qreal(scrollIndicatorWidth), length };
    }

    bool m_dragging = false;
    qreal m_grabOffset = 0;
};

// The swatch well: the platform's control background at low opacity in a rounded rectangle,
// the scrolling grid inside and the overlay indicator above it.
class SwatchWell : public QWidget
{
public:
    SwatchWell(QScrollArea* scroll, QWidget* parent)
        : QWidget(parent)
        , m_scroll(scroll)
    {
        setFixedHeight(swatchAreaHeight);
        scroll->setParent(this);
        m_indicator = new OverlayScrollIndicator(scroll->verticalScrollBar(), this);
        m_indicator->raise();
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        m_scroll->setGeometry(rect());
        m_indicator->setGeometry(width() - scrollIndicatorWidth - 2, 0, scrollIndicatorWidth + 2, height());
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ScreenColors::withOpacity(controlBackground(palette()), wellOpacity));
        p.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    }

private:
    QScrollArea* m_scroll;
    OverlayScrollIndicator* m_indicator;
};

} // namespace

ThemePanel::ThemePanel(QWidget* parent)
    : ThemePanel(ThemeManager::shared(), parent)
{
}

ThemePanel::ThemePanel(ThemeManager& themeManager, QWidget* parent)
    : QWidget(parent)
    , m_themeManager(themeManager)
{
    const QString title = u"Cấu hình Giao diện"_s;
    setObjectName(u"ThemePanel"_s);
    setAccessibleName(title);
    setFixedSize(panelWidth, panelHeight);
    m_modeFocus = new RovingFocus(this, 1, Qt::StrongFocus);
    m_swatchFocus = new RovingFocus(this, gridColumns, Qt::StrongFocus);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(sectionSpacing);
    content->addWidget(new ThemedLabel(title, titlePoints, QFont::Bold, primaryLabel, this));
    content->addWidget(makeModeSection());
    content->addWidget(new Divider(this));
    content->addWidget(makeColourSection());

    // The content sits centred in the fixed panel.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(panelPadding, panelPadding, panelPadding, panelPadding);
    outer->setSpacing(0);
    outer->addStretch(1);
    outer->addLayout(content);
    outer->addStretch(1);

    // The mode buttons, then the swatches in grid order; Tab stops once in each group.
    QList<QWidget*> chain(m_modeButtons.cbegin(), m_modeButtons.cend());
    chain.append(QList<QWidget*>(m_swatches.cbegin(), m_swatches.cend()));
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain.at(i - 1), chain.at(i));
    m_modeFocus->setMembers(m_modeButtons);
    m_swatchFocus->setMembers(m_swatches);
    m_swatchFocus->setOnKeyboardFocus([this](QAbstractButton* swatch) {
        m_swatchScroll->ensureWidgetVisible(swatch, 0, gridPaddingVertical);
    });

    connect(&m_themeManager, &ThemeManager::changed, this, &ThemePanel::refresh);
    refresh();
}

QWidget* ThemePanel::makeModeSection()
{
    auto* section = new QWidget(this);
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(stackSpacing);
    stack->addWidget(
        new ThemedLabel(u"CHẾ ĐỘ HIỂN THỊ"_s, captionPoints, QFont::DemiBold, secondaryLabel, section));

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(modeButtonSpacing);
    row->addWidget(appearanceButton(QString::fromLatin1(ThemeManager::lightMode), u"Sáng"_s, SunMaxFill), 1);
    row->addWidget(appearanceButton(QString::fromLatin1(ThemeManager::darkMode), u"Tối"_s, MoonFill), 1);
    row->addWidget(
        appearanceButton(QString::fromLatin1(ThemeManager::systemMode), u"Tự động"_s, DesktopComputer), 1);
    stack->addLayout(row);
    return section;
}

QWidget* ThemePanel::makeColourSection()
{
    auto* section = new QWidget(this);
    auto* stack = new QVBoxLayout(section);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(stackSpacing);

    auto* caption = new QHBoxLayout;
    caption->setContentsMargins(0, 0, 0, 0);
    caption->setSpacing(stackSpacing);
    caption->addWidget(
        new ThemedLabel(u"MÀU CHỦ ĐẠO"_s, captionPoints, QFont::DemiBold, secondaryLabel, section));
    auto* name = new ThemedLabel(
        QString(), controlPoints, QFont::Medium,
        [this](const QPalette& p) { return m_themeManager.accentTextColor(p); }, section);
    name->setObjectName(u"activePresetName"_s);
    name->setElidable(true);
    name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_presetName = name;
    caption->addWidget(name, 1);
    stack->addLayout(caption);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(gridPaddingHorizontal - ringAllowance, gridPaddingVertical - ringAllowance,
        gridPaddingHorizontal - ringAllowance, gridPaddingVertical - ringAllowance);
    grid->setHorizontalSpacing(swatchSpacing - 2 * ringAllowance);
    grid->setVerticalSpacing(swatchSpacing - 2 * ringAllowance);
    const int count = int(m_themeManager.presets().size());
    for (int i = 0; i < count; ++i)
        grid->addWidget(presetButton(i), i / gridColumns, i % gridColumns);

    auto* gridHost = new QWidget;
    gridHost->setObjectName(u"swatchGrid"_s);
    auto* centring = new QHBoxLayout(gridHost);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->setSpacing(0);
    centring->addStretch(1);
    centring->addLayout(grid);
    centring->addStretch(1);

    m_swatchScroll = new QScrollArea;
    m_swatchScroll->setObjectName(u"swatchArea"_s);
    m_swatchScroll->setFrameShape(QFrame::NoFrame);
    m_swatchScroll->setFocusPolicy(Qt::NoFocus);
    m_swatchScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_swatchScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_swatchScroll->setWidgetResizable(true);
    m_swatchScroll->setWidget(gridHost);
    m_swatchScroll->viewport()->setAutoFillBackground(false);
    gridHost->setAutoFillBackground(false);
    stack->addWidget(new SwatchWell(m_swatchScroll, section));
    return section;
}

QAbstractButton* ThemePanel::appearanceButton(const QString& mode, const QString& title, int symbol)
{
    auto* button = new AppearanceModeButton(m_themeManager, mode, title, Symbol(symbol), this);
    connect(
        button, &QAbstractButton::clicked, this, [this, mode] { m_themeManager.setAppearanceMode(mode); });
    m_modeButtons.append(button);
    return button;
}

QAbstractButton* ThemePanel::presetButton(int index)
{
    const ColorPreset& preset = m_themeManager.presets().at(index);
    auto* button = new PresetSwatchButton(preset, this);
    connect(button, &QAbstractButton::clicked, this,
        [this, id = preset.id] { m_themeManager.setActivePresetId(id); });
    m_swatches.append(button);
    return button;
}

QAbstractButton* ThemePanel::modeButton(const QString& mode) const
{
    for (QAbstractButton* button : m_modeButtons) {
        if (button->property("mode").toString() == mode)
            return button;
    }
    return nullptr;
}

QAbstractButton* ThemePanel::swatchButton(const QString& presetId) const
{
    for (QAbstractButton* button : m_swatches) {
        if (button->property("presetId").toString() == presetId)
            return button;
    }
    return nullptr;
}

QString ThemePanel::shownPresetName() const
{
    return m_presetName->text();
}

void ThemePanel::refresh()
{
    const QString mode = m_themeManager.appearanceMode();
    for (QAbstractButton* button : std::as_const(m_modeButtons)) {
        button->setChecked(button->property("mode").toString() == mode);
        button->update();
    }
    const QString presetId = m_themeManager.activePresetId();
    for (QAbstractButton* swatch : std::as_const(m_swatches))
        swatch->setChecked(swatch->property("presetId").toString() == presetId);
    m_presetName->setText(m_themeManager.activePreset().name);
    m_presetName->update();
    m_modeFocus->refresh();
    m_swatchFocus->refresh();
}
