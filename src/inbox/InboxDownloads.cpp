#include "InboxDownloads.h"

#include "diagnostics/LogCategories.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

using namespace Qt::StringLiterals;

InboxDownloads& InboxDownloads::shared()
{
    static InboxDownloads* const downloads = new InboxDownloads;
    return *downloads;
}

void InboxDownloads::watch(QWebEngineProfile* profile)
{
    connect(profile, &QWebEngineProfile::downloadRequested, this, &InboxDownloads::accept);
}

QList<InboxDownloads::Item> InboxDownloads::items() const
{
    QList<Item> items;
    for (const Entry& entry : m_entries)
        items.append(entry.item);
    return items;
}

QString InboxDownloads::uniqueName(const QString& folder, const QString& suggested, const QStringList& taken)
{
    // Only the name: a suggestion with folders in it never leaves the download folder.
    QString name = QFileInfo(suggested).fileName();
    if (name.isEmpty() || name == u"."_s || name == u".."_s)
        name = u"tep-tai-ve"_s;
    const QDir dir(folder);
    const auto isFree = [&](const QString& candidate) {
        return !dir.exists(candidate) && !taken.contains(dir.filePath(candidate));
    };
    if (isFree(name))
        return name;
    // The number goes before the extension, a double one such as ".tar.gz" included.
    QString suffix;
    for (const QString& twoPart : { u".tar.gz"_s, u".tar.bz2"_s, u".tar.xz"_s }) {
        if (name.endsWith(twoPart, Qt::CaseInsensitive) && name.size() > twoPart.size())
            suffix = name.right(twoPart.size());
    }
    if (suffix.isEmpty()) {
        const qsizetype dot = name.lastIndexOf(u'.');
        if (dot > 0)
            suffix = name.mid(dot);
    }
    const QString base = name.left(name.size() - suffix.size());
    for (int number = 1;; ++number) {
        const QString candidate = u"%1 (%2)%3"_s.arg(base).arg(number).arg(suffix);
        if (isFree(candidate))
            return candidate;
    }
}

void InboxDownloads::accept(QWebEngineDownloadRequest* request)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    QDir().mkpath(folder);
    // A download still under way has no file of its name yet: its name is taken all the same.
    QStringList taken;
    for (const Entry& entry : m_entries)
        taken.append(entry.item.path);
    const QString name = uniqueName(folder, request->suggestedFileName(), taken);
    request->setDownloadDirectory(folder);
    request->setDownloadFileName(name);
    Item item;
    item.path = QDir(folder).filePath(name);
    Entry entry { request, item };
    m_entries.prepend(entry);
    const auto update = [this, request] {
        for (Entry& known : m_entries) {
            if (known.request != request)
                continue;
            known.item.received = request->receivedBytes();
            known.item.total = request->totalBytes();
            known.item.finished = request->state() == QWebEngineDownloadRequest::DownloadCompleted;
            if (request->state() == QWebEngineDownloadRequest::DownloadInterrupted) {
                known.item.failure = u"Tải về không xong: "_s + request->interruptReasonString();
                qCWarning(lcInbox).noquote() << u"Tải về không xong: "_s + known.item.path;
            } else if (request->state() == QWebEngineDownloadRequest::DownloadCancelled) {
                known.item.failure = u"Đã hủy tải về."_s;
            }
        }
        Q_EMIT changed();
    };
    connect(request, &QWebEngineDownloadRequest::receivedBytesChanged, this, update);
    connect(request, &QWebEngineDownloadRequest::stateChanged, this, update);
    request->accept();
    qCInfo(lcInbox).noquote() << u"Tải về: "_s + name;
    Q_EMIT changed();
}
