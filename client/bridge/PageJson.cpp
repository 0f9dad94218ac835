/*
 * Scans page text for repeated keys before Qt's parser sees it. The scan keeps a stack of the open
 * objects and arrays, and reads strings as a unit, so a brace or comma inside a string never
 * counts as structure. parse() calls QJsonDocument::fromJson only when the scan finds no repeat.
 */
#include "PageJson.h"

#include <QJsonParseError>
#include <QSet>

#include <vector>

namespace {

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

// Reads the string that starts at text[i] == '"' and leaves i after its closing quote. The
// decoded text is built only when key is given. False at a malformed end.
bool readString(const QByteArray &text, int &i, QString *key)
{
    const int size = text.size();
    // Start of the current run without escapes. A run is converted from UTF-8 as a whole, which
    // keeps multi-byte characters intact.
    int plainStart = ++i;
    auto flushPlain = [&](int end) {
        if (key && end > plainStart)
            key->append(QString::fromUtf8(text.constData() + plainStart, end - plainStart));
    };
    while (i < size) {
        const char c = text.at(i);
        if (c == '"') {
            flushPlain(i);
            ++i;
            return true;
        }
        if (c != '\\') {
            ++i;
            continue;
        }
        flushPlain(i);
        if (i + 1 >= size)
            return false;
        const char escaped = text.at(i + 1);
        i += 2;
        if (escaped == 'u') {
            if (i + 4 > size)
                return false;
            int code = 0;
            for (int k = 0; k < 4; ++k) {
                const int digit = hexValue(text.at(i + k));
                if (digit < 0)
                    return false;
                code = code * 16 + digit;
            }
            i += 4;
            // Surrogate pairs come as two escapes; UTF-16 units compare the same either way.
            if (key)
                key->append(QChar(ushort(code)));
        } else if (key) {
            switch (escaped) {
            case 'b':
                key->append(QLatin1Char('\b'));
                break;
            case 'f':
                key->append(QLatin1Char('\f'));
                break;
            case 'n':
                key->append(QLatin1Char('\n'));
                break;
            case 'r':
                key->append(QLatin1Char('\r'));
                break;
            case 't':
                key->append(QLatin1Char('\t'));
                break;
            // The quote, the backslash and the slash stand for themselves. An unknown escape is
            // taken the same way here; judging it is left to the parser.
            default:
                key->append(QLatin1Char(escaped));
                break;
            }
        }
        plainStart = i;
    }
    return false;
}

// One open object or array. The keys belong to this level alone, so the same key in a nested or
// neighbouring object is no repeat.
struct Level
{
    bool isObject = false;
    bool expectsKey = false;
    QSet<QString> keys;
};

} // namespace

// In {"a":{"a":1},"a":2} the inner "a" goes into the inner level's set. The closing brace drops
// that level, and the last "a" is then found in the outer set, which gives true.
bool PageJson::hasDuplicateKey(const QByteArray &utf8)
{
    std::vector<Level> levels;
    int i = 0;
    const int size = utf8.size();
    while (i < size) {
        const char c = utf8.at(i);
        switch (c) {
        case '{':
            levels.push_back({true, true, {}});
            ++i;
            break;
        case '[':
            levels.push_back({false, false, {}});
            ++i;
            break;
        case '}':
        case ']':
            // A closing bracket too many is ignored, as an empty stack must not be popped. Whether
            // the bracket fits the level is not checked.
            if (!levels.empty())
                levels.pop_back();
            ++i;
            break;
        case ',':
            // Only in an object does a comma announce a key; in ["a","a"] both strings are values
            // and are not compared.
            if (!levels.empty() && levels.back().isObject)
                levels.back().expectsKey = true;
            ++i;
            break;
        case ':':
            if (!levels.empty())
                levels.back().expectsKey = false;
            ++i;
            break;
        case '"': {
            const bool isKey = !levels.empty() && levels.back().isObject && levels.back().expectsKey;
            QString key;
            // A broken string ends the scan without a verdict; parse() then goes on to fromJson,
            // which reports the error.
            if (!readString(utf8, i, isKey ? &key : nullptr))
                return false;
            if (isKey) {
                QSet<QString> &keys = levels.back().keys;
                if (keys.contains(key))
                    return true;
                keys.insert(key);
                levels.back().expectsKey = false;
            }
            break;
        }
        default:
            ++i; // white space, numbers and literals
            break;
        }
    }
    return false;
}

QJsonDocument PageJson::parse(const QByteArray &utf8, QString *error)
{
    if (hasDuplicateKey(utf8)) {
        if (error)
            *error = QStringLiteral("duplicate key");
        return QJsonDocument();
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = parseError.errorString();
        return QJsonDocument();
    }
    // On success *error keeps whatever the caller had in it.
    return document;
}

// A result of 0 does not tell the cases apart: it comes from 0 itself as well as from 1.5, "3" or
// an absent member.
int jsonWholeNumber(const QJsonValue &value)
{
    // toInt() already refuses fractions and values outside int.
    return value.isDouble() ? value.toInt(0) : 0;
}

QString jsonText(const QJsonValue &value) { return value.isString() ? value.toString() : QString(); }
