#pragma once

#include "diagnostics/AppError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <vector>

// A strict, read-only JSON tree (RFC 8259) built in one pass over UTF-8 text. Qt's
// QJsonDocument is several times too slow for the data files, and it folds "8080.0" into an
// integer, which hides the difference between integral and fractional numbers that the records
// must see. Strings stay in the source bytes and become QStrings only when read.
class JsonTree
{
public:
    enum class Type : quint8 { Null, Bool, Integer, Double, String, Array, Object };

    // A handle on one node; valid as long as its tree lives. A default handle is "absent".
    class Value
    {
    public:
        Value() = default;

        bool isValid() const { return m_tree != nullptr; }
        Type type() const;
        bool isNull() const { return isValid() && type() == Type::Null; }
        bool isBool() const { return isValid() && type() == Type::Bool; }
        bool isNumber() const { return isValid() && (type() == Type::Integer || type() == Type::Double); }
        bool isString() const { return isValid() && type() == Type::String; }
        bool isArray() const { return isValid() && type() == Type::Array; }
        bool isObject() const { return isValid() && type() == Type::Object; }

        bool toBool() const;
        // Integer nodes only: the exact value written without fraction or exponent.
        qint64 toInteger() const;
        // Any number.
        double toDouble() const;
        QString toString() const;
        // The string's UTF-8 bytes as they stand in the source, for strings without escapes
        // (readers of fixed ASCII forms use it to skip building a QString); empty otherwise.
        QByteArrayView rawString() const;
        bool hasEscapes() const;

        // Elements of an array or members of an object, in document order.
        qsizetype size() const;
        Value firstChild() const;
        Value nextSibling() const;
        // The member's name, for a value inside an object.
        QString key() const;
        // The member named `key` (the first one when repeated), or an absent handle.
        Value member(QStringView key) const;

    private:
        friend class JsonTree;
        Value(const JsonTree* tree, quint32 index)
            : m_tree(tree)
            , m_index(index)
        {
        }
        bool keyEquals(QStringView key) const;

        const JsonTree* m_tree = nullptr;
        quint32 m_index = 0;
    };

    // Syntax errors carry the domain "Json" and a message with the byte offset.
    static Result<JsonTree> parse(const QByteArray& utf8);

    Value root() const { return Value(this, 0); }

    JsonTree(JsonTree&&) noexcept = default;
    JsonTree& operator=(JsonTree&&) noexcept = default;
    JsonTree(const JsonTree&) = delete;
    JsonTree& operator=(const JsonTree&) = delete;

private:
    JsonTree() = default;
    friend class JsonParser;

    struct Node
    {
        Type type = Type::Null;
        bool escaped = false; // the string value holds escapes
        bool keyEscaped = false; // the member name holds escapes
        bool boolean = false;
        quint32 end = 0; // index just past this node's subtree
        quint32 children = 0; // elements or members
        quint32 keyOffset = 0;
        quint32 keyLength = 0;
        quint32 offset = 0; // string value: bytes between the quotes
        quint32 length = 0;
        union {
            qint64 integer;
            double number;
        };
        Node()
            : integer(0)
        {
        }
    };

    QString decodeString(quint32 offset, quint32 length, bool escaped) const;

    QByteArray m_source;
    std::vector<Node> m_nodes;
};
