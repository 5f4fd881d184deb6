#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

// The maker's support server on 127.0.0.1 (a free port): "/api/update/check" and
// "/api/support/upload-log" answer with configurable replies; every request, on any path, is
// recorded with its method, path, headers and body. Unknown paths answer 404 with an HTML page.
class FakeSupportServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    static constexpr auto updatePath = "/api/update/check";
    static constexpr auto uploadPath = "/api/support/upload-log";

    struct Request
    {
        QByteArray method;
        QString path;
        QString query;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        // The value of a header, matched case-insensitively; empty when absent.
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
    };

    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
    };

    explicit FakeSupportServer(QObject* parent = nullptr);

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>", no trailing slash.
    QString baseUrl() const;

    void setReply(const QString& path, const Reply& reply);
    // The update endpoint answers 200 with these three members.
    void setUpdateInfo(const QString& version, const QString& url, const QString& notes);

    // `path` answers 200 with a JSON object of `size` bytes, streamed (see streamLargeReply).
    void setLargeReply(const QString& path, qint64 size, bool announceLength);
    // Large replies whose client closed the connection before their last byte.
    int cutShortReplies() const { return m_cutShortReplies; }

    QList<Request> requests() const { return m_requests; }
    QList<Request> requestsTo(const QString& path) const;
    void clearRequests() { m_requests.clear(); }

Q_SIGNALS:
    void requestReceived();

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    quint16 m_port = 0;
    QHash<QString, Reply> m_replies;
    QList<Request> m_requests;
    QHash<QString, QPair<qint64, bool>> m_largeReplies;
    int m_cutShortReplies = 0;
};
