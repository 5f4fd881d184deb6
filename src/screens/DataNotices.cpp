#include "screens/DataNotices.h"

#include "screens/MessageBar.h"
#include "storage/DataStore.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
constexpr int margin = 8;

QString listName(const QString& fileName)
{
    return fileName == QLatin1StringView(DataStore::accountsFileName) ? u"danh sách tài khoản"_s
                                                                      : u"danh sách Page"_s;
}
} // namespace

DataNotices::DataNotices(DataStore& store, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_unsaved(new MessageBar(MessageBar::Kind::warning, this))
    , m_keptAside(new MessageBar(MessageBar::Kind::warning, this))
    , m_undo(new MessageBar(MessageBar::Kind::information, this))
    , m_problem(new MessageBar(MessageBar::Kind::warning, this))
    , m_undoTimer(new QTimer(this))
{
    setObjectName(u"dataNotices"_s);
    m_unsaved->setObjectName(u"unsavedBar"_s);
    m_keptAside->setObjectName(u"keptAsideBar"_s);
    m_undo->setObjectName(u"undoBar"_s);
    m_problem->setObjectName(u"problemBar"_s);
    m_undoTimer->setObjectName(u"undoTimer"_s);
    m_undoTimer->setSingleShot(true);
    m_undoTimer->setInterval(undoSeconds * 1000);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, 0);
    column->setSpacing(margin / 2);
    for (MessageBar* bar : { m_unsaved, m_keptAside, m_problem, m_undo }) {
        bar->hide();
        column->addWidget(bar);
    }

    // Stays while anything is unsaved: closing it would hide the only sign of it.
    m_unsaved->closeButton()->hide();
    connect(m_unsaved->addButton(QString::fromUtf8(retryText)), &QPushButton::clicked, this,
        [this] { m_store.retrySaving(); });
    connect(&m_store, &DataStore::unsavedFilesChanged, this, &DataNotices::showUnsaved);

    connect(m_keptAside, &MessageBar::closeRequested, this, [this] {
        m_keptAside->hide();
        m_keptLines.clear();
        updateVisibility();
    });
    connect(&m_store, &DataStore::fileKeptAside, this, &DataNotices::addKeptAside);

    connect(m_problem, &MessageBar::closeRequested, this, [this] {
        m_problem->hide();
        updateVisibility();
    });

    QPushButton* undo = m_undo->addButton(QString::fromUtf8(undoText));
    undo->setObjectName(u"undoButton"_s);
    connect(undo, &QPushButton::clicked, this, [this] {
        m_undoTimer->stop();
        m_undo->hide();
        updateVisibility();
        Q_EMIT undoRequested();
    });
    connect(m_undo, &MessageBar::closeRequested, this, &DataNotices::endUndoOffer);
    connect(m_undoTimer, &QTimer::timeout, this, &DataNotices::endUndoOffer);

    // What the store found before the window existed.
    showUnsaved();
    const QStringList kept = m_store.keptAsideFiles();
    for (const QString& path : kept)
        addKeptAside(QFileInfo(path).fileName().section(u".unreadable-"_s, 0, 0), path);
    updateVisibility();
}

void DataNotices::offerUndo(const QString& what)
{
    m_undo->setText(what);
    m_undo->show();
    m_undoTimer->start();
    updateVisibility();
}

void DataNotices::showProblem(const QString& text)
{
    m_problem->setText(text);
    m_problem->show();
    updateVisibility();
}

void DataNotices::endUndoOffer()
{
    m_undoTimer->stop();
    m_undo->hide();
    m_store.forgetLastDeletion();
    updateVisibility();
    Q_EMIT undoOfferEnded();
}

void DataNotices::showUnsaved()
{
    const QStringList files = m_store.unsavedFiles();
    if (files.isEmpty()) {
        m_unsaved->hide();
        updateVisibility();
        return;
    }
    QStringList lists;
    for (const QString& file : files)
        lists << listName(file);
    m_unsaved->setText(u"Chưa lưu được %1 vào thư mục “%2”: ổ đĩa có thể đã đầy, thư mục chỉ đọc "
                       u"hoặc không có quyền ghi. Thay đổi vẫn được giữ trong lúc Tessaro đang mở và "
                       u"sẽ được lưu ở lần lưu tiếp theo."_s.arg(
                           lists.join(u" và "_s), QDir::toNativeSeparators(m_store.storageDirectory())));
    m_unsaved->show();
    updateVisibility();
}

void DataNotices::addKeptAside(const QString& fileName, const QString& keptPath)
{
    m_keptLines << u"Không đọc được %1 (tệp hỏng hoặc sai định dạng), nên danh sách bắt đầu trống. "
                   u"Bản cũ được giữ lại tại “%2”."_s.arg(
                       listName(fileName), QDir::toNativeSeparators(keptPath));
    m_keptAside->setText(m_keptLines.join(u'\n'));
    m_keptAside->show();
    updateVisibility();
}

void DataNotices::updateVisibility()
{
    const bool any
        = !m_unsaved->isHidden() || !m_keptAside->isHidden() || !m_undo->isHidden() || !m_problem->isHidden();
    setVisible(any);
}
