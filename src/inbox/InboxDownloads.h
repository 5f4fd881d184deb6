#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QWebEngineDownloadRequest;
class QWebEngineProfile;

// Every download of the inbox's pages: saved into the user's download folder under a name no
// file there has yet, never anywhere else, never dropped without a word. The list is what the
// inbox pane shows.
class InboxDownloads : public QObject
{
    Q_OBJECT

public:
    struct Item
    {
        QString path;
        qint64 received = 0;
        qint64 total = -1;
        bool finished = false;
        // Empty unless it failed: what went wrong, in Vietnamese.
        QString failure;
    };

    static InboxDownloads& shared();

    // Takes the downloads of a profile.
    void watch(QWebEngineProfile* profile);

    QList<Item> items() const;

    // A file name in `folder` that no file has and that is not in `taken` (downloads still under
    // way): "name.ext", then "name (1).ext", and so on.
    static QString uniqueName(const QString& folder, const QString& suggested, const QStringList& taken = {});

Q_SIGNALS:
    void changed();

private:
    void accept(QWebEngineDownloadRequest* request);

    struct Entry
    {
        QPointer<QWebEngineDownloadRequest> request;
        Item item;
    };
    QList<Entry> m_entries;
};
