#include "records/JsonTree.h"

#include "records/JsonObjectReader.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

constexpr int maxDepth = 512;

// Bytes that stand for themselves inside a string: printable ASCII except the quote and backslash.
constexpr auto plain = [] {
    std::array<bool, 256> table {};
    for (int c = 0x20; c < 0x80; ++c)
        table[c] = c != '"' && c != '\\';
    return table;
}();

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

class JsonParser
{
public:
    JsonParser(JsonTree& tree)
        : m_tree(tree)
        , m_begin(tree.m_source.constData())
        , m_pos(m_begin)
        , m_end(m_begin + tree.m_source.size())
    {
    }

    bool run()
    {
        // Data files hold a node for roughly every 40 bytes.
        m_tree.m_nodes.reserve(size_t(m_end - m_begin) / 40 + 1);
        skipSpace();
        if (m_pos == m_end)
            return fail("the document is empty");
        if (!value(0))
            return false;
        skipSpace();
        if (m_pos != m_end)
            return fail("unexpected text after the value");
        return true;
    }

    QString error() const { return m_error; }

private:
    bool fail(const char* what)
    {
        if (m_error.isEmpty())
            m_error = u"The data is not valid JSON: "_s % QLatin1StringView(what) % u" at offset "_s
                % QString::number(m_pos - m_begin);
        return false;
    }

    void skipSpace()
    {
        while (m_pos != m_end && (*m_pos == ' ' || *m_pos == '\n' || *m_pos == '\r' || *m_pos == '\t'))
            ++m_pos;
    }

    quint32 offset(const char* p) const { return quint32(p - m_begin); }

    quint32 newNode(JsonTree::Type type)
    {
        m_tree.m_nodes.emplace_back();
        m_tree.m_nodes.back().type = type;
        return quint32(m_tree.m_nodes.size() - 1);
    }

    bool value(int depth)
    {
        if (depth > maxDepth)
            return fail("nesting is too deep");
        if (m_pos == m_end)
            return fail("a value is missing");
        switch (*m_pos) {
        case '{':
            return object(depth);
        case '[':
            return array(depth);
        case '"': {
            const quint32 index = newNode(JsonTree::Type::String);
            quint32 start = 0, length = 0;
            bool escaped = false;
            if (!string(start, length, escaped))
                return false;
            auto& node = m_tree.m_nodes[index];
            node.offset = start;
            node.length = length;
            node.escaped = escaped;
            node.end = index + 1;
            return true;
        }
        case 't':
            return literal("true", JsonTree::Type::Bool, true);
        case 'f':
            return literal("false", JsonTree::Type::Bool, false);
        case 'n':
            return literal("null", JsonTree::Type::Null, false);
        default:
            return number();
        }
    }

    bool literal(std::string_view word, JsonTree::Type type, bool boolean)
    {
        if (size_t(m_end - m_pos) < word.size() || std::string_view(m_pos, word.size()) != word)
            return fail("unknown literal");
        m_pos += word.size();
        const quint32 index = newNode(type);
        m_tree.m_nodes[index].boolean = boolean;
        m_tree.m_nodes[index].end = index + 1;
        return true;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool number()
    {
        const char* start = m_pos;
        if (m_pos != m_end && *m_pos == '-')
            ++m_pos;
        if (m_pos == m_end || !isDigit(*m_pos))
            return fail("invalid value");
        if (*m_pos == '0')
            ++m_pos;
        else
            while (m_pos != m_end && isDigit(*m_pos))
                ++m_pos;
        bool integral = true;
        bool negativeExponent = false;
        if (m_pos != m_end && *m_pos == '.') {
            integral = false;
            ++m_pos;
            if (m_pos == m_end || !isDigit(*m_pos))
                return fail("invalid number");
            while (m_pos != m_end && isDigit(*m_pos))
                ++m_pos;
        }
        if (m_pos != m_end && (*m_pos == 'e' || *m_pos == 'E')) {
            integral = false;
            ++m_pos;
            if (m_pos != m_end && (*m_pos == '+' || *m_pos == '-'))
                negativeExponent = *m_pos++ == '-';
            if (m_pos == m_end || !isDigit(*m_pos))
                return fail("invalid number");
            while (m_pos != m_end && isDigit(*m_pos))
                ++m_pos;
        }
        const quint32 index = newNode(JsonTree::Type::Integer);
        auto& node = m_tree.m_nodes[index];
        node.end = index + 1;
        if (integral) {
            qint64 n = 0;
            const auto [ptr, ec] = std::from_chars(start, m_pos, n);
            if (ec == std::errc() && ptr == m_pos) {
                node.integer = n;
                return true;
            }
        }
        double d = 0;
        const auto [ptr, ec] = std::from_chars(start, m_pos, d);
        if (ptr != m_pos || (ec != std::errc() && ec != std::errc::result_out_of_range))
            return fail("invalid number");
        if (ec == std::errc::result_out_of_range) {
            // Too small reads as zero, as other readers do; too large is refused.
            if (!negativeExponent)
                return fail("number out of range");
            d = 0;
        }
        node.type = JsonTree::Type::Double;
        node.number = d;
        return true;
    }

    // Checks one UTF-8 sequence starting at m_pos (a byte >= 0x80) and steps over it.
    bool utf8Sequence()
    {
        const auto b0 = quint8(*m_pos);
        int extra;
        quint32 cp;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            extra = 1;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            extra = 2;
            cp = b0 & 0x0F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            extra = 3;
            cp = b0 & 0x07;
        } else {
            return fail("invalid UTF-8");
        }
        if (m_end - m_pos <= extra)
            return fail("invalid UTF-8");
        for (int i = 1; i <= extra; ++i) {
            const auto b = quint8(m_pos[i]);
            if ((b & 0xC0) != 0x80)
                return fail("invalid UTF-8");
            cp = (cp << 6) | (b & 0x3F);
        }
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
            || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return fail("invalid UTF-8");
        m_pos += extra + 1;
        return true;
    }

    bool string(quint32& start, quint32& length, bool& escaped)
    {
        ++m_pos; // opening quote
        start = offset(m_pos);
        escaped = false;
        while (true) {
            const char* p = m_pos;
            while (p != m_end && plain[quint8(*p)])
                ++p;
            m_pos = p;
            if (m_pos == m_end)
                return fail("unterminated string");
            const auto c = quint8(*m_pos);
            if (c == '"')
                break;
            if (c < 0x20)
                return fail("control character in string");
            if (c == '\\') {
                escaped = true;
                ++m_pos;
                if (m_pos == m_end)
                    return fail("unterminated string");
                switch (*m_pos) {
                case '"':
                case '\\':
                case '/':
                case 'b':
                case 'f':
                case 'n':
                case 'r':
                case 't':
                    ++m_pos;
                    break;
                case 'u':
                    if (m_end - m_pos < 5 || hexValue(m_pos[1]) < 0 || hexValue(m_pos[2]) < 0
                        || hexValue(m_pos[3]) < 0 || hexValue(m_pos[4]) < 0)
                        return fail("invalid \\u escape");
                    m_pos += 5;
                    break;
                default:
                    return fail("invalid escape");
                }
            } else if (c >= 0x80) {
                if (!utf8Sequence())
                    return false;
            } else {
                ++m_pos;
            }
        }
        length = offset(m_pos) - start;
        ++m_pos; // closing quote
        return true;
    }

    bool array(int depth)
    {
        const quint32 index = newNode(JsonTree::Type::Array);
        ++m_pos;
        skipSpace();
        quint32 children = 0;
        if (m_pos != m_end && *m_pos == ']') {
            ++m_pos;
        } else {
            while (true) {
                skipSpace();
                if (!value(depth + 1))
                    return false;
                ++children;
                skipSpace();
                if (m_pos == m_end)
                    return fail("unterminated array");
                if (*m_pos == ',') {
                    ++m_pos;
                    continue;
                }
                if (*m_pos == ']') {
                    ++m_pos;
                    break;
                }
                return fail("expected , or ]");
            }
        }
        m_tree.m_nodes[index].children = children;
        m_tree.m_nodes[index].end = quint32(m_tree.m_nodes.size());
        return true;
    }

    bool object(int depth)
    {
        const quint32 index = newNode(JsonTree::Type::Object);
        ++m_pos;
        skipSpace();
        quint32 children = 0;
        if (m_pos != m_end && *m_pos == '}') {
            ++m_pos;
        } else {
            while (true) {
                skipSpace();
                if (m_pos == m_end || *m_pos != '"')
                    return fail("expected a member name");
                quint32 keyStart = 0, keyLength = 0;
                bool keyEscaped = false;
                if (!string(keyStart, keyLength, keyEscaped))
                    return false;
                skipSpace();
                if (m_pos == m_end || *m_pos != ':')
                    return fail("expected :");
                ++m_pos;
                skipSpace();
                const auto valueIndex = quint32(m_tree.m_nodes.size());
                if (!value(depth + 1))
                    return false;
                auto& node = m_tree.m_nodes[valueIndex];
                node.keyOffset = keyStart;
                node.keyLength = keyLength;
                node.keyEscaped = keyEscaped;
                ++children;
                skipSpace();
                if (m_pos == m_end)
                    return fail("unterminated object");
                if (*m_pos == ',') {
                    ++m_pos;
                    continue;
                }
                if (*m_pos == '}') {
                    ++m_pos;
                    break;
                }
                return fail("expected , or }");
            }
        }
        m_tree.m_nodes[index].children = children;
        m_tree.m_nodes[index].end = quint32(m_tree.m_nodes.size());
        return true;
    }

    JsonTree& m_tree;
    const char* m_begin;
    const char* m_pos;
    const char* m_end;
    QString m_error;
};

Result<JsonTree> JsonTree::parse(const QByteArray& utf8)
{
    if (utf8.size() >= qsizetype(std::numeric_limits<quint32>::max()))
        return std::unexpected(JsonError::make(JsonError::Syntax, u"The data is too large"_s));
    JsonTree tree;
    tree.m_source = utf8;
    JsonParser parser(tree);
    if (!parser.run())
        return std::unexpected(JsonError::make(JsonError::Syntax, parser.error()));
    return tree;
}

QString JsonTree::decodeString(quint32 offset, quint32 length, bool escaped) const
{
    const char* p = m_source.constData() + offset;
    if (!escaped)
        return QString::fromUtf8(p, length);
    QString out;
    out.reserve(length);
    const char* end = p + length;
    while (p < end) {
        const char* run = p;
        while (p < end && *p != '\\')
            ++p;
        if (p != run)
            out += QString::fromUtf8(run, p - run);
        if (p == end)
            break;
        ++p; // backslash; the parser has checked what follows
        switch (*p++) {
        case '"':
            out += u'"';
            break;
        case '\\':
            out += u'\\';
            break;
        case '/':
            out += u'/';
            break;
        case 'b':
            out += u'\b';
            break;
        case 'f':
            out += u'\f';
            break;
        case 'n':
            out += u'\n';
            break;
        case 'r':
            out += u'\r';
            break;
        case 't':
            out += u'\t';
            break;
        case 'u': {
            const int unit
                = (hexValue(p[0]) << 12) | (hexValue(p[1]) << 8) | (hexValue(p[2]) << 4) | hexValue(p[3]);
            out += QChar(char16_t(unit)); // surrogate pairs come as two escapes and join in UTF-16
            p += 4;
            break;
        }
        }
    }
    return out;
}

JsonTree::Type JsonTree::Value::type() const
{
    return m_tree->m_nodes[m_index].type;
}

bool JsonTree::Value::toBool() const
{
    return isBool() && m_tree->m_nodes[m_index].boolean;
}

qint64 JsonTree::Value::toInteger() const
{
    return isValid() && type() == Type::Integer ? m_tree->m_nodes[m_index].integer : 0;
}

double JsonTree::Value::toDouble() const
{
    if (!isValid())
        return 0;
    const Node& node = m_tree->m_nodes[m_index];
    if (node.type == Type::Integer)
        return double(node.integer);
    return node.type == Type::Double ? node.number : 0;
}

QString JsonTree::Value::toString() const
{
    if (!isString())
        return {};
    const Node& node = m_tree->m_nodes[m_index];
    return m_tree->decodeString(node.offset, node.length, node.escaped);
}

QByteArrayView JsonTree::Value::rawString() const
{
    if (!isString() || m_tree->m_nodes[m_index].escaped)
        return {};
    const Node& node = m_tree->m_nodes[m_index];
    return QByteArrayView(m_tree->m_source.constData() + node.offset, node.length);
}

bool JsonTree::Value::hasEscapes() const
{
    return isString() && m_tree->m_nodes[m_index].escaped;
}

qsizetype JsonTree::Value::size() const
{
    return isArray() || isObject() ? m_tree->m_nodes[m_index].children : 0;
}

JsonTree::Value JsonTree::Value::firstChild() const
{
    if (size() == 0)
        return {};
    return Value(m_tree, m_index + 1);
}

JsonTree::Value JsonTree::Value::nextSibling() const
{
    // The parent of a node is the nearest earlier container whose subtree covers it; siblings are
    // found by the caller's own count, so stepping past the end of the parent is the caller's check.
    if (!isValid())
        return {};
    const quint32 next = m_tree->m_nodes[m_index].end;
    if (next >= m_tree->m_nodes.size())
        return {};
    return Value(m_tree, next);
}

QString JsonTree::Value::key() const
{
    if (!isValid())
        return {};
    const Node& node = m_tree->m_nodes[m_index];
    return m_tree->decodeString(node.keyOffset, node.keyLength, node.keyEscaped);
}

bool JsonTree::Value::keyEquals(QStringView key) const
{
    const Node& node = m_tree->m_nodes[m_index];
    return node.keyEscaped
        ? this->key() == key
        : QString::fromUtf8(m_tree->m_source.constData() + node.keyOffset, node.keyLength) == key;
}

JsonTree::Value JsonTree::Value::member(QStringView key) const
{
    if (!isObject())
        return {};
    const std::vector<Node>& nodes = m_tree->m_nodes;
    const char* source = m_tree->m_source.constData();
    // Member names are compared as bytes against the name's Latin-1 form, exact for the ASCII
    // names callers look up; escaped or non-ASCII names take the slow path. The first member of
    // that name wins.
    const qsizetype n = key.size();
    char latin1[64];
    bool fast = n <= qsizetype(sizeof latin1);
    for (qsizetype i = 0; i < n && fast; ++i) {
        fast = key[i].unicode() < 0x80;
        latin1[i] = char(key[i].unicode());
    }
    quint32 index = m_index + 1;
    for (quint32 c = 0, count = nodes[m_index].children; c < count; ++c, index = nodes[index].end) {
        const Node& node = nodes[index];
        if (!fast || node.keyEscaped) {
            if (Value(m_tree, index).keyEquals(key))
                return Value(m_tree, index);
        } else if (node.keyLength == quint32(n)
            && std::memcmp(source + node.keyOffset, latin1, size_t(n)) == 0) {
            return Value(m_tree, index);
        }
    }
    return {};
}
