#include "WebInboxPane.h"

#include "ClippedWebViewContainer.h"
#include "DownloadsBar.h"
#include "InboxFindBar.h"
#include "theme/ThemeManager.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr int overlaySpacing = 12;
constexpr int loadingTextSize = 13;
constexpr int spinnerSize = 32;
constexpr double spinnerScale = 1.2;
// A thin veil: the page stays faintly visible underneath.
constexpr int overlayAlpha = 170;

// A spinning progress indicator: twelve spokes, the brightest one going round.
class SpinnerView final : public QWidget
{
public:
    explicit SpinnerView(QWidget* parent)
        : QWidget(parent)
    {
        const int side = int(std::lround(spinnerSize * spinnerScale));
        setFixedSize(side, side);
        m_timer.setInterval(std::chrono::milliseconds(83));
        m_timer.callOnTimeout(this, [this] {
            m_step = (m_step + 1) % spokes;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { m_timer.start(); }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(width() / 2.0, height() / 2.0);
        const double radius = width() / 2.0;
        QColor colour = palette().color(QPalette::WindowText);
        QPen pen;
        pen.setWidthF(radius * 0.16);
        pen.setCapStyle(Qt::RoundCap);
        for (int i = 0; i < spokes; ++i) {
            const int age = (m_step - i + spokes) % spokes;
            colour.setAlphaF(1.0 - 0.75 * age / double(spokes - 1));
            pen.setColor(colour);
            painter.setPen(pen);
            painter.save();
            painter.rotate(i * 360.0 / spokes);
            painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.85));
            painter.restore();
        }
    }

private:
    static constexpr int spokes = 12;
    QTimer m_timer;
    int m_step = 0;
};

class LoadingOverlay final : public QWidget
{
public:
    explicit LoadingOverlay(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(u"loadingOverlay"_s);
        auto* layout = new QVBoxLayout(this);
        layout->setSpacing(overlaySpacing);
        layout->addStretch();
        layout->addWidget(new SpinnerView(this), 0, Qt::AlignHCenter);
        auto* label = new QLabel(QString::fromUtf8(WebInboxPane::loadingText), this);
        label->setObjectName(u"loadingText"_s);
        QFont font = label->font();
        font.setPixelSize(loadingTextSize);
        label->setFont(font);
        QPalette labelPalette = label->palette();
        labelPalette.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
        label->setPalette(labelPalette);
        layout->addWidget(label, 0, Qt::AlignHCenter);
        layout->addStretch();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor veil = palette().color(QPalette::Window);
        veil.setAlpha(overlayAlpha);
        painter.fillRect(rect(), veil);
    }

    // The overlay covers the page: nothing under it can be clicked while it shows.
    void mousePressEvent(QMouseEvent*) override { }
    void mouseReleaseEvent(QMouseEvent*) override { }
    void mouseDoubleClickEvent(QMouseEvent*) override { }
    void wheelEvent(QWheelEvent*) override { }
};

// Covers the engine's own error page (English, and silent about the proxy) with what failed.
class FailureView final : public QWidget
{
public:
    explicit FailureView(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(u"failureView"_s);
        setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(this);
        layout->setSpacing(overlaySpacing);
        layout->setContentsMargins(48, 24, 48, 24);
        layout->addStretch();
        m_title = new QLabel(this);
        m_title->setObjectName(u"failureTitle"_s);
        QFont titleFont = m_title->font();
        titleFont.setPixelSize(titleTextSize);
        titleFont.setBold(true);
        m_title->setFont(titleFont);
        m_title->setAlignment(Qt::AlignHCenter);
        m_title->setWordWrap(true);
        layout->addWidget(m_title);
        m_message = new QLabel(this);
        m_message->setObjectName(u"failureText"_s);
        // The proxy's address comes from the account; never read as markup.
        m_message->setTextFormat(Qt::PlainText);
        m_message->setWordWrap(true);
        m_message->setAlignment(Qt::AlignHCenter);
        // Across the whole width: a wrapped label given an alignment in the layout gets the
        // height of one line.
        layout->addWidget(m_message);
        m_retry = new QPushButton(QString::fromUtf8(WebInboxPane::retryButtonText), this);
        m_retry->setObjectName(u"retryButton"_s);
        layout->addWidget(m_retry, 0, Qt::AlignHCenter);
        layout->addStretch();
    }

    QPushButton* retryButton() const { return m_retry; }
    void setFailure(const PageInboxWebView::Failure& failure)
    {
        m_title->setText(failure.title);
        m_message->setText(failure.message);
    }

private:
    static constexpr int titleTextSize = 15;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_retry = nullptr;
};

} // namespace

WebInboxPane::WebInboxPane(
    const QString& pageId, const InboxSession& session, QWidget* parent, Scheduler schedule)
    : InboxPane(parent)
    , m_inboxWebView(new PageInboxWebView(pageId, session, ThemeManager::shared(), this, std::move(schedule)))
{
    auto* failureView = new FailureView(this);
    m_failureView = failureView;
    failureView->hide();
    connect(failureView->retryButton(), &QPushButton::clicked, this, &WebInboxPane::reload);
    connect(m_inboxWebView, &PageInboxWebView::failureChanged, this, &WebInboxPane::showFailure);
    auto* downloads = new DownloadsBar(this);
    m_downloadsBar = downloads;
    connect(downloads, &DownloadsBar::rowsChanged, this, &WebInboxPane::placeDownloadsBar);
    m_loadingOverlay = new LoadingOverlay(this);
    // The first load has begun: the overlay shows until it ends.
    m_loadingOverlay->setVisible(m_inboxWebView->isLoading());
    m_loadingOverlay->raise();
    connect(m_inboxWebView, &PageInboxWebView::loadingChanged, this, &WebInboxPane::showLoading);
    connect(webView(), &QWebEngineView::loadFinished, this, &InboxPane::pageLoadFinished);
}

ClippedWebViewContainer* WebInboxPane::webViewContainer() const
{
    return m_inboxWebView->container();
}

QWebEngineView* WebInboxPane::webView() const
{
    return m_inboxWebView->webView();
}

QWidget* WebInboxPane::webViewWidget() const
{
    return webView();
}

void WebInboxPane::setPage(const QString& pageId, const InboxSession& session)
{
    m_inboxWebView->setPage(pageId, session);
}

void WebInboxPane::showFailure(const PageInboxWebView::Failure& failure)
{
    static_cast<FailureView*>(m_failureView)->setFailure(failure);
    m_failureView->setVisible(!failure.isEmpty());
    // Under the loading overlay: a retry shows that it is loading.
    m_loadingOverlay->raise();
}

void WebInboxPane::showLoading(bool loading)
{
    m_loadingOverlay->setVisible(loading);
    if (loading)
        m_loadingOverlay->raise();
    Q_EMIT loadingChanged(loading);
}

void WebInboxPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    webViewContainer()->setGeometry(rect());
    m_failureView->setGeometry(rect());
    placeDownloadsBar();
    m_loadingOverlay->setGeometry(rect());
}

void WebInboxPane::placeDownloadsBar()
{
    const int height = m_downloadsBar->sizeHint().height();
    m_downloadsBar->setGeometry(0, this->height() - height, width(), height);
    m_downloadsBar->raise();
    m_loadingOverlay->raise();
}

void WebInboxPane::goHome()
{
    m_inboxWebView->goHome();
}

void WebInboxPane::reload()
{
    m_inboxWebView->reload();
}

void WebInboxPane::zoomIn()
{
    m_inboxWebView->zoomIn();
}

void WebInboxPane::zoomOut()
{
    m_inboxWebView->zoomOut();
}

void WebInboxPane::resetZoom()
{
    m_inboxWebView->resetZoom();
}

void WebInboxPane::focusSearchField()
{
    m_inboxWebView->focusSearchField();
}

void WebInboxPane::goBack()
{
    webView()->back();
}

void WebInboxPane::goForward()
{
    webView()->forward();
}

void WebInboxPane::find()
{
    if (!m_findBar)
        m_findBar = new InboxFindBar(webView(), this);
    m_findBar->open();
}
