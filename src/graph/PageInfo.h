#pragma once

#include <QString>
#include <optional>

// What a token stands for, as `/me` describes it: a Page (Page token) or a person (User token).
struct PageInfo
{
    QString id;
    QString name;
    std::optional<QString> pictureUrl; // picture.data.url, when the answer has a picture

    bool operator==(const PageInfo&) const = default;
};
