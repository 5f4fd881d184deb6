#pragma once

#include <QString>

// The words one network client uses for what it talks to, for transportFailureText.
struct TransportWording
{
    // What answers, as the subject or object of a sentence: "Graph API".
    QString service;
    // Its host, mid-sentence: "máy chủ Graph API".
    QString server;
    // Whose proxy the requests go through, mid-sentence: "proxy của tài khoản".
    QString proxy;
    // Where that proxy is set, after what to check ("... cổng proxy" + place + "."); may be empty.
    QString proxyPlace;
};

// What a QNetworkReply transport failure (`code` a QNetworkReply::NetworkError below 200) means
// to the user and what to check, in Vietnamese. `description` is Qt's text, shown only for a
// failure without a text of its own. With `viaProxy` the client connects only to its proxy, so
// a refused, closed or unknown host is the proxy's.
QString transportFailureText(
    int code, const QString& description, bool viaProxy, const TransportWording& wording);
