#include "DownloadsBar.h"

#include "InboxDownloads.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QString progressText(const InboxDownloads::Item& item)
{
    if (!item.failure.isEmpty())
        return item.failure;
    if (item.finished)
        return u"Đã tải xong"_s;
    if (item.total > 0)
        return u"Đang tải %1%"_s.arg(item.received * 100 / item.total);
    return u"Đang tải"_s;
}

// The desktop's file manager shows the file selected in its folder; without one, the folder
// opens. Asked without waiting for an answer.
void showInFolder(const QString& path)
{
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.FileManager1"_s,
        u"/org/freedesktop/FileManager1"_s, u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
    call << QStringList { QUrl::fromLocalFile(path).toString() } << QString();
    if (!QDBusConnection::sessionBus().isConnected()
        || !QDBusConnection::sessionBus().callWithCallback(call, nullptr, nullptr, nullptr))
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

} // namespace

DownloadsBar::DownloadsBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(u"downloadsBar"_s);
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(4);
    layout->addLayout(m_rows, 1);
    auto* hide = new QPushButton(QString::fromUtf8(hideText), this);
    hide->setObjectName(u"hideDownloadsButton"_s);
    connect(hide, &QPushButton::clicked, this, [this] {
        m_hidden = true;
        setVisible(false);
    });
    layout->addWidget(hide, 0, Qt::AlignTop);
    connect(&InboxDownloads::shared(), &InboxDownloads::changed, this, &DownloadsBar::refresh);
    refresh();
}

void DownloadsBar::refresh()
{
    const QList<InboxDownloads::Item> items = InboxDownloads::shared().items();
    // A new download shows the bar again.
    if (items.size() > m_known)
        m_hidden = false;
    m_known = int(items.size());
    while (QLayoutItem* row = m_rows->takeAt(0)) {
        delete row->widget();
        delete row;
    }
    for (const InboxDownloads::Item& item : items.mid(0, shownItems)) {
        auto* row = new QWidget(this);
        row->setObjectName(u"downloadRow"_s);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto* name = new QLabel(QFileInfo(item.path).fileName(), row);
        name->setObjectName(u"downloadName"_s);
        name->setTextFormat(Qt::PlainText);
        rowLayout->addWidget(name, 1);
        auto* state = new QLabel(progressText(item), row);
        state->setObjectName(u"downloadState"_s);
        state->setTextFormat(Qt::PlainText);
        rowLayout->addWidget(state);
        if (item.finished) {
            auto* open = new QPushButton(QString::fromUtf8(openText), row);
            open->setObjectName(u"openDownloadButton"_s);
            connect(open, &QPushButton::clicked, row,
                [path = item.path] { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
            rowLayout->addWidget(open);
            auto* folder = new QPushButton(QString::fromUtf8(showInFolderText), row);
            folder->setObjectName(u"showDownloadButton"_s);
            connect(folder, &QPushButton::clicked, row, [path = item.path] { showInFolder(path); });
            rowLayout->addWidget(folder);
        }
        m_rows->addWidget(row);
    }
    setVisible(!items.isEmpty() && !m_hidden);
    Q_EMIT rowsChanged();
}
