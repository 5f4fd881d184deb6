#include "viewmodels/RecordValues.h"

#include <tuple>

namespace {
auto fields(const Account& a)
{
    return std::tie(a.id, a.name, a.proxyHost, a.proxyPort, a.proxyUsername, a.proxyPassword, a.proxyEnabled,
        a.deviceId, a.deviceName, a.createdAt);
}

auto fields(const PageConfig& p)
{
    return std::tie(
        p.id, p.accountId, p.pageToken, p.pageId, p.pageName, p.pageAvatarUrl, p.isConnected, p.createdAt);
}
} // namespace

bool RecordValues::same(const Account& a, const Account& b)
{
    return fields(a) == fields(b);
}

bool RecordValues::same(const PageConfig& a, const PageConfig& b)
{
    return fields(a) == fields(b);
}
