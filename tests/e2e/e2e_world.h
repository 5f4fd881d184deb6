#pragma once

#include <QString>

// What the end-to-end run works with, known to the test process and to the application
// processes it starts (they are the same executable). The secrets are long and unmistakable so
// that a search of the written files cannot miss them or find them by chance.
namespace E2E {

struct FacebookPage
{
    QString id;
    QString name;
    QString token;
};

inline const QString accountName = QStringLiteral("Cửa hàng Ánh Dương");
inline const QString proxyHost = QStringLiteral("127.0.0.1");
inline const QString proxyUser = QStringLiteral("anhduong-proxy");
inline const QString proxyPassword = QStringLiteral("PrxPw-e2e-5c81d07a3f9b42e6");

inline const QString userId = QStringLiteral("100045001");
inline const QString userName = QStringLiteral("Nguyễn Văn An");
inline const QString userToken = QStringLiteral("EAAUserTokenE2E7d4c9a0b1e6f2853aa");

// The Page that stays, and the one added after it and deleted again.
inline const FacebookPage keptPage { QStringLiteral("108100100"), QStringLiteral("Tiệm Hoa Mai"),
    QStringLiteral("EAAPageTokenE2EKept3b7e1f90c2d4a6") };
inline const FacebookPage deletedPage { QStringLiteral("108100200"), QStringLiteral("Cà Phê Sáng"),
    QStringLiteral("EAAPageTokenE2EGone8e2a5d17b3c9f0") };

// A preset other than the default "emerald".
inline const QString chosenPresetId = QStringLiteral("mint");

inline const QString inboxPath = QStringLiteral("/latest/inbox/all");
inline const QString loginPath = QStringLiteral("/set-cookie");

// How the test process tells an application process what to do and where its peers are.
namespace Env {
inline constexpr auto phase = "TESSARO_E2E_PHASE"; // "1" or "2"
inline constexpr auto proxyPort = "TESSARO_E2E_PROXY_PORT";
inline constexpr auto graphUrl = "TESSARO_E2E_GRAPH_URL";
inline constexpr auto businessSuiteUrl = "TESSARO_E2E_BUSINESS_SUITE_URL";
inline constexpr auto supportUrl = "TESSARO_E2E_SUPPORT_URL";
} // namespace Env

} // namespace E2E
