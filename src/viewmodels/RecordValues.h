#pragma once

#include "records/Account.h"
#include "records/PageConfig.h"

#include <optional>

// The records compare by id alone; a published selection must also announce an edited copy
// with the same id, so the view models compare every field.
namespace RecordValues {
bool same(const Account& a, const Account& b);
bool same(const PageConfig& a, const PageConfig& b);

template <typename T> bool same(const std::optional<T>& a, const std::optional<T>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || same(*a, *b);
}

template <typename T> bool same(const QList<T>& a, const QList<T>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!same(a[i], b[i]))
            return false;
    }
    return true;
}
} // namespace RecordValues
