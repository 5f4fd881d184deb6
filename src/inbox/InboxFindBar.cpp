#include "InboxFindBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
constexpr int barWidth = 280;
constexpr int barMargin = 8;
} // namespace

InboxFindBar::InboxFindBar(QWebEngineView* view, QWidget* parent)
    : QWidget(parent)
    , m_view(view)
{
    setObjectName(u"findBar"_s);
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    m_field = new QLineEdit(this);
    m_field->setObjectName(u"findField"_s);
    m_field->setPlaceholderText(QString::fromUtf8(placeholderText));
    m_field->setClearButtonEnabled(true);
    m_field->installEventFilter(this);
    layout->addWidget(m_field, 1);
    m_count = new QLabel(this);
    m_count->setObjectName(u"findCount"_s);
    layout->addWidget(m_count);
    connect(m_field, &QLineEdit::textEdited, this, [this] { find(false); });
    parent->installEventFilter(this);
    hide();
}

void InboxFindBar::open()
{
    place();
    show();
    raise();
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
    if (!m_field->text().isEmpty())
        find(false);
}

void InboxFindBar::dismiss()
{
    hide();
    m_count->clear();
    if (m_view && m_view->page())
        m_view->page()->findText(QString());
    if (m_view)
        m_view->setFocus(Qt::OtherFocusReason);
}

bool InboxFindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize) {
        place();
    } else if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            find(key->modifiers().testFlag(Qt::ShiftModifier));
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            dismiss();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void InboxFindBar::find(bool backward)
{
    if (!m_view || !m_view->page())
        return;
    const QString text = m_field->text();
    if (text.isEmpty()) {
        m_count->clear();
        m_view->page()->findText(QString());
        return;
    }
    QPointer<InboxFindBar> bar(this);
    m_view->page()->findText(text, backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags(),
        [bar](const QWebEngineFindTextResult& result) {
            if (bar)
                bar->showResult(result);
        });
}

void InboxFindBar::showResult(const QWebEngineFindTextResult& result)
{
    if (isHidden() || m_field->text().isEmpty())
        return;
    m_count->setText(u"%1/%2"_s.arg(result.activeMatch()).arg(result.numberOfMatches()));
}

void InboxFindBar::place()
{
    const auto* area = parentWidget();
    const int width = std::min(barWidth, area->width() - 2 * barMargin);
    const int height = sizeHint().height();
    setGeometry(area->width() - width - barMargin, barMargin, width, height);
}
