#include "diagnostics/ReplySizeLimit.h"

#include <QNetworkReply>
#include <QNetworkRequest>

ReplySizeLimit::ReplySizeLimit(QNetworkReply* reply, qint64 limit)
{
    // The checks end with this object (destructor), so they may refer to it.
    const auto check = [this, reply, limit] {
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if ((announced.isValid() && announced.toLongLong() > limit) || reply->bytesAvailable() > limit) {
            m_exceeded = true;
            reply->abort();
        }
    };
    m_onHeaders = QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, check);
    m_onBytes = QObject::connect(reply, &QNetworkReply::readyRead, reply, check);
}

ReplySizeLimit::~ReplySizeLimit()
{
    QObject::disconnect(m_onHeaders);
    QObject::disconnect(m_onBytes);
}
