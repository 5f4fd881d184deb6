#include "records/JsonWriter.h"

#include <charconv>
#include <cstring>

JsonWriter::JsonWriter(qsizetype expectedSize)
{
    m_out.resize(qMax<qsizetype>(expectedSize, 256));
}

char* JsonWriter::room(qsizetype count)
{
    if (m_size + count > m_out.size())
        m_out.resize(qMax(m_out.size() * 2, m_size + count));
    return m_out.data() + m_size;
}

void JsonWriter::put(const char* bytes, qsizetype count)
{
    std::memcpy(room(count), bytes, size_t(count));
    m_size += count;
}

void JsonWriter::putIndent()
{
    const qsizetype count = qsizetype(m_counts.size()) * 4;
    std::memset(room(count), ' ', size_t(count));
    m_size += count;
}

void JsonWriter::beforeValue(std::string_view key)
{
    if (m_counts.empty())
        return;
    if (m_counts.back()++ > 0)
        put(",\n", 2);
    putIndent();
    if (!key.empty()) {
        put("\"", 1);
        put(key.data(), qsizetype(key.size()));
        put("\": ", 3);
    }
}

void JsonWriter::close(char bracket)
{
    if (m_counts.back() > 0)
        put("\n", 1);
    m_counts.pop_back();
    putIndent();
    put(&bracket, 1);
    if (m_counts.empty())
        put("\n", 1);
}

void JsonWriter::beginArray(std::string_view key)
{
    beforeValue(key);
    put("[\n", 2);
    m_counts.push_back(0);
}

void JsonWriter::endArray()
{
    close(']');
}

void JsonWriter::beginObject(std::string_view key)
{
    beforeValue(key);
    put("{\n", 2);
    m_counts.push_back(0);
}

void JsonWriter::endObject()
{
    close('}');
}

void JsonWriter::value(std::string_view key, QStringView text)
{
    beforeValue(key);
    appendString(text);
}

void JsonWriter::value(std::string_view key, qint64 number)
{
    beforeValue(key);
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    put(buffer, result.ptr - buffer);
}

void JsonWriter::value(std::string_view key, bool flag)
{
    beforeValue(key);
    if (flag)
        put("true", 4);
    else
        put("false", 5);
}

void JsonWriter::appendString(QStringView text)
{
    static constexpr char hex[] = "0123456789abcdef";
    const qsizetype n = text.size();
    const char16_t* s = text.utf16();
    // Room for the worst case (every unit a six-byte escape), written through a pointer, then cut.
    char* const begin = room(2 + n * 6);
    char* o = begin;
    *o++ = '"';
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s[i];
        if (u >= 0x20 && u < 0x80 && u != u'"' && u != u'\\') {
            *o++ = char(u);
            continue;
        }
        char shortEscape = 0;
        switch (u) {
        case u'"':
            shortEscape = '"';
            break;
        case u'\\':
            shortEscape = '\\';
            break;
        case u'\b':
            shortEscape = 'b';
            break;
        case u'\f':
            shortEscape = 'f';
            break;
        case u'\n':
            shortEscape = 'n';
            break;
        case u'\r':
            shortEscape = 'r';
            break;
        case u'\t':
            shortEscape = 't';
            break;
        default:
            break;
        }
        if (shortEscape) {
            *o++ = '\\';
            *o++ = shortEscape;
        } else if (u < 0x20
            || (QChar::isSurrogate(u)
                && !(QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])))) {
            // Control characters, and lone surrogates, which have no UTF-8 form.
            *o++ = '\\';
            *o++ = 'u';
            *o++ = hex[u >> 12];
            *o++ = hex[(u >> 8) & 0xF];
            *o++ = hex[(u >> 4) & 0xF];
            *o++ = hex[u & 0xF];
        } else if (u < 0x800) {
            *o++ = char(0xC0 | (u >> 6));
            *o++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u)) {
            const char32_t cp = QChar::surrogateToUcs4(u, s[++i]);
            *o++ = char(0xF0 | (cp >> 18));
            *o++ = char(0x80 | ((cp >> 12) & 0x3F));
            *o++ = char(0x80 | ((cp >> 6) & 0x3F));
            *o++ = char(0x80 | (cp & 0x3F));
        } else {
            *o++ = char(0xE0 | (u >> 12));
            *o++ = char(0x80 | ((u >> 6) & 0x3F));
            *o++ = char(0x80 | (u & 0x3F));
        }
    }
    *o++ = '"';
    m_size += o - begin;
}

QByteArray JsonWriter::take()
{
    m_out.resize(m_size);
    m_size = 0;
    return std::move(m_out);
}
