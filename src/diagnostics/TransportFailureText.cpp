#include "diagnostics/TransportFailureText.h"

#include <QNetworkReply>

using namespace Qt::StringLiterals;

namespace {
// The wording's parts begin sentences too.
QString capitalized(QString text)
{
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}
} // namespace

QString transportFailureText(
    int code, const QString& description, bool viaProxy, const TransportWording& wording)
{
    if (viaProxy && code == QNetworkReply::ConnectionRefusedError)
        code = QNetworkReply::ProxyConnectionRefusedError;
    else if (viaProxy && code == QNetworkReply::RemoteHostClosedError)
        code = QNetworkReply::ProxyConnectionClosedError;
    else if (viaProxy && code == QNetworkReply::HostNotFoundError)
        code = QNetworkReply::ProxyNotFoundError;
    const QString& place = wording.proxyPlace;
    switch (code) {
    case QNetworkReply::TimeoutError:
        return capitalized(wording.service)
            + u" không trả lời trong thời gian chờ. Hãy kiểm tra kết nối mạng rồi thử lại."_s;
    case QNetworkReply::ConnectionRefusedError:
        return capitalized(wording.server) + u" từ chối kết nối. Hãy kiểm tra kết nối mạng."_s;
    case QNetworkReply::RemoteHostClosedError:
        return capitalized(wording.server)
            + u" đóng kết nối khi chưa trả lời. Hãy kiểm tra kết nối mạng rồi thử lại."_s;
    case QNetworkReply::HostNotFoundError:
        return u"Không tìm thấy "_s + wording.server + u". Hãy kiểm tra kết nối mạng."_s;
    case QNetworkReply::SslHandshakeFailedError:
        return u"Không lập được kết nối an toàn tới "_s + wording.service
            + u". Hãy kiểm tra kết nối mạng và proxy."_s;
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::UnknownNetworkError:
        return u"Mất kết nối mạng. Hãy kiểm tra kết nối mạng rồi thử lại."_s;
    case QNetworkReply::ProxyConnectionRefusedError:
        return capitalized(wording.proxy) + u" từ chối kết nối. Hãy kiểm tra địa chỉ và cổng proxy"_s + place
            + u'.';
    case QNetworkReply::ProxyConnectionClosedError:
        return capitalized(wording.proxy) + u" đóng kết nối giữa chừng. Hãy kiểm tra proxy"_s + place + u'.';
    case QNetworkReply::ProxyNotFoundError:
        return u"Không tìm thấy "_s + wording.proxy + u". Hãy kiểm tra địa chỉ proxy"_s + place + u'.';
    case QNetworkReply::ProxyTimeoutError:
        return capitalized(wording.proxy) + u" không trả lời. Hãy kiểm tra proxy"_s + place + u'.';
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return capitalized(wording.proxy)
            + u" yêu cầu mật khẩu, hoặc tên đăng nhập hay mật khẩu proxy không đúng. "
              u"Hãy kiểm tra thông tin đăng nhập proxy"_s
            + place + u'.';
    case QNetworkReply::UnknownProxyError:
        return capitalized(wording.proxy) + u" báo lỗi. Hãy kiểm tra proxy"_s + place + u'.';
    default:
        return u"Lỗi kết nối mạng ("_s + description + u"). Hãy kiểm tra kết nối mạng rồi thử lại."_s;
    }
}
