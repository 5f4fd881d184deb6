#pragma once

#include <QMetaObject>
#include <QtGlobal>
class QNetworkReply;

// Stops a network reply as soon as its announced length or the bytes received so far pass a
// limit, so that a peer cannot make the application hold an answer of any size. Made when the
// request starts and kept while its answer is awaited; afterwards exceeded() tells whether it
// stopped the reply. Its checks end with it.
class ReplySizeLimit
{
public:
    ReplySizeLimit(QNetworkReply* reply, qint64 limit);
    ~ReplySizeLimit();

    ReplySizeLimit(const ReplySizeLimit&) = delete;
    ReplySizeLimit& operator=(const ReplySizeLimit&) = delete;

    bool exceeded() const { return m_exceeded; }

private:
    bool m_exceeded = false;
    QMetaObject::Connection m_onHeaders;
    QMetaObject::Connection m_onBytes;
};
