#pragma once

#include <QByteArray>
#include <QString>
#include <string_view>
#include <vector>

// Writes JSON in exactly the layout of QJsonDocument::Indented (four spaces per level), several
// times faster than building a QJsonDocument. Members are written in the order given: callers
// give them sorted by name, as QJsonObject would.
class JsonWriter
{
public:
    explicit JsonWriter(qsizetype expectedSize = 0);

    void beginArray(std::string_view key = {});
    void endArray();
    void beginObject(std::string_view key = {});
    void endObject();

    // `key` is an ASCII member name; leave it empty for an array element.
    void value(std::string_view key, QStringView text);
    void value(std::string_view key, qint64 number);
    void value(std::string_view key, bool flag);

    QByteArray take();

private:
    void beforeValue(std::string_view key);
    void close(char bracket);
    void appendString(QStringView text);
    // Makes room for `count` more bytes and returns where they go.
    char* room(qsizetype count);
    void put(const char* bytes, qsizetype count);
    void putIndent();

    // Grown ahead and cut to m_size in take(): appending byte by byte to a QByteArray is slow.
    QByteArray m_out;
    qsizetype m_size = 0;
    std::vector<int> m_counts; // items written so far, per open container
};
