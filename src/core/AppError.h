#pragma once

#include <QString>
#include <expected>

// An error value as it crosses a component: "MetaGraph" for the Graph API client's own errors,
// "Service" for the support client's, "Network" / "Json" for errors of the layers below, whose
// message is that layer's description (redacted of secrets).
struct AppError
{
    QString domain;
    int code = 0;
    QString message;

    bool operator==(const AppError&) const = default;
};

template <typename T> using Result = std::expected<T, AppError>;
