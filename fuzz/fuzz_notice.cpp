// The notice message reader and the notice policy as the version manifest gives it, each
// checked against a model of its own: a small scanner reads the JSON text into a tree by hand,
// and the expected fields and decisions are looked up in that tree, so that neither the
// readers' JSON objects nor their duplicate-key check are used to judge them. Only whether the
// text is JSON at all is Qt's word. Input: a "forceNotice" object (the line is put into a
// manifest), a line end, then a notice message text.
#include "notify/NoticeMessage.h"
#include "notify/NotifyManager.h"
#include "update/VersionManifest.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// A JSON value as the text wrote it: object members in their order, repeats kept.
struct Node
{
    enum Type { Null, Boolean, Number, String, Array, Object } type = Null;
    double number = 0;
    QString text;
    std::vector<std::pair<QString, Node>> members;
    std::vector<Node> items;
};

// Reads a text that Qt's parser accepted; it does not judge well-formedness itself.
class Scanner
{
public:
    explicit Scanner(const std::string &text) : m_text(text)
    {
        if (m_text.compare(0, 3, "\xEF\xBB\xBF") == 0)
            m_pos = 3; // a UTF-8 byte order mark
    }

    Node value()
    {
        space();
        Node node;
        const char c = peek();
        if (c == '{') {
            node.type = Node::Object;
            for (++m_pos; skipSeparator(), more() && peek() != '}';) {
                QString name = string();
                space();
                ++m_pos; // ':'
                node.members.emplace_back(name, value());
            }
            ++m_pos;
        } else if (c == '[') {
            node.type = Node::Array;
            for (++m_pos; skipSeparator(), more() && peek() != ']';)
                node.items.push_back(value());
            ++m_pos;
        } else if (c == '"') {
            node.type = Node::String;
            node.text = string();
        } else if (c == 't' || c == 'f') {
            node.type = Node::Boolean;
            m_pos += c == 't' ? 4 : 5;
        } else if (c == 'n') {
            m_pos += 4;
        } else {
            node.type = Node::Number;
            const size_t start = m_pos;
            while (m_pos < m_text.size() && std::string("+-.0123456789eE").find(m_text[m_pos]) != std::string::npos)
                ++m_pos;
            node.number = std::strtod(m_text.substr(start, m_pos - start).c_str(), nullptr);
        }
        return node;
    }

private:
    // The loops ask more() rather than look for a 0 from peek(): strings may hold 0 bytes.
    bool more() const { return m_pos < m_text.size(); }
    char peek() const { return more() ? m_text[m_pos] : 0; }

    // White space and a "," before an object's member or an array's item.
    void skipSeparator()
    {
        space();
        if (peek() == ',')
            ++m_pos;
        space();
    }

    void space()
    {
        while (m_pos < m_text.size() && std::string(" \t\n\r").find(m_text[m_pos]) != std::string::npos)
            ++m_pos;
    }

    QString string()
    {
        QString out;
        std::string plain;
        for (++m_pos; more() && peek() != '"';) {
            if (peek() != '\\') {
                plain += m_text[m_pos++];
                continue;
            }
            out += QString::fromStdString(plain);
            plain.clear();
            ++m_pos;
            const char escaped = peek();
            ++m_pos;
            const std::string simple = "b\bf\fn\nr\rt\t";
            const size_t at = simple.find(escaped);
            if (escaped == 'u') {
                out += QChar(ushort(std::stoul(m_text.substr(m_pos, 4), nullptr, 16)));
                m_pos += 4;
            } else if (at != std::string::npos && at % 2 == 0) {
                out += QLatin1Char(simple[at + 1]);
            } else {
                out += QLatin1Char(escaped); // '"', '\\', '/' and whatever else the parser lets by
            }
        }
        ++m_pos;
        return out + QString::fromStdString(plain);
    }

    const std::string &m_text;
    size_t m_pos = 0;
};

// The tree of a text, when Qt's parser takes the text.
std::optional<Node> scan(const QByteArray &text)
{
    QJsonParseError error;
    QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return Scanner(text.toStdString()).value();
}

bool repeatsAKey(const Node &node)
{
    QSet<QString> names;
    for (const auto &member : node.members) {
        if (names.contains(member.first) || repeatsAKey(member.second))
            return true;
        names.insert(member.first);
    }
    for (const Node &item : node.items) {
        if (repeatsAKey(item))
            return true;
    }
    return false;
}

// The member of an object; the last of its name, as in a parsed object. Null for anything else.
const Node *member(const Node *node, const char *name)
{
    const Node *found = nullptr;
    if (node && node->type == Node::Object) {
        for (const auto &m : node->members) {
            if (m.first == QLatin1String(name))
                found = &m.second;
        }
    }
    return found;
}

QString text(const Node *node) { return node && node->type == Node::String ? node->text : QString(); }

int whole(const Node *node)
{
    if (!node || node->type != Node::Number)
        return 0;
    const double d = node->number;
    return std::isfinite(d) && d == std::floor(d) && d >= INT_MIN && d <= INT_MAX ? int(d) : 0;
}

const std::vector<Node> &items(const Node *node)
{
    static const std::vector<Node> none;
    return node && node->type == Node::Array ? node->items : none;
}

// The notice message a text must give; empty when the reader must refuse it.
std::optional<NoticeMessage> expectedNotice(const QString &input)
{
    const std::optional<Node> root = scan(input.toUtf8());
    if (!root || repeatsAKey(*root))
        return std::nullopt;
    const Node *top = &*root;
    const Node *extras = member(top, "extras");
    NoticeMessage m;
    m.title = text(member(top, "title"));
    m.content = text(member(top, "content"));
    const QString format = text(member(top, "format"));
    m.format = format.contains(QLatin1Char('#')) ? format.section(QLatin1Char('#'), 1) : format;
    m.busicType = whole(member(extras, "busicType"));
    m.busicId = text(member(extras, "busicId"));
    m.startTime = text(member(extras, "startTime"));
    m.endTime = text(member(extras, "endTime"));
    m.notifyId = text(member(extras, "notifyId"));
    return m;
}

// The policy of a manifest text, and the decisions it must give.
struct PolicyModel
{
    int stayMs = 10000;
    QList<int> types;
    std::vector<std::pair<QString, int>> keys; // in the text's order, repeats kept

    explicit PolicyModel(const QByteArray &manifest)
    {
        const std::optional<Node> root = scan(manifest);
        const Node *policy = root ? member(member(&*root, "global"), "forceNotice") : nullptr;
        if (whole(member(policy, "status")) != 1)
            return;
        if (const Node *stayTime = member(policy, "stayTime")) {
            const qint64 seconds = whole(stayTime);
            stayMs = seconds < 2 ? 10000 : int(std::min<qint64>(seconds * 1000, INT_MAX));
        }
        for (const Node &type : items(member(policy, "busicTypes")))
            types.append(whole(&type));
        for (const Node &rule : items(member(policy, "noticeInfo"))) {
            if (!member(&rule, "targetType") || !member(&rule, "busicType") || !member(&rule, "key"))
                continue;
            const int target = whole(member(&rule, "targetType"));
            const int type = whole(member(&rule, "busicType"));
            if (target == -1 || type == -1)
                continue;
            for (const Node &key : items(member(&rule, "key"))) {
                if (!text(&key).isEmpty())
                    keys.emplace_back(QString::number(type) + QLatin1Char('-') + key.text, target);
            }
        }
    }

    // Of the keys that start the notice's "<type>-<format>" (without a final "*"), the smallest
    // decides; of equal keys the last.
    std::optional<int> choose(int type, const QString &format) const
    {
        if ((type != 2 && type != 6) || !types.contains(type))
            return std::nullopt;
        const QString probe = QString::number(type) + QLatin1Char('-') + format;
        const std::pair<QString, int> *best = nullptr;
        for (const auto &key : keys) {
            QString prefix = key.first;
            if (prefix.endsWith(QLatin1Char('*')))
                prefix.chop(1);
            if (probe.startsWith(prefix) && (!best || !(best->first < key.first)))
                best = &key;
        }
        return best ? std::optional<int>(best->second) : std::nullopt;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t split = input.find('\n');
    const std::string policyText = split == std::string::npos ? std::string() : input.substr(0, split);
    const QString noticeText = QString::fromStdString(split == std::string::npos ? input : input.substr(split + 1));
    // A byte order mark inside a text: Qt's parser keeps or drops it by paths of its own (names,
    // strings with or without escapes), which the model does not follow. Only the notice text
    // may start with one.
    const size_t noticeStart = split == std::string::npos ? 0 : split + 1;
    for (size_t at = input.find("\xEF\xBB\xBF"); at != std::string::npos; at = input.find("\xEF\xBB\xBF", at + 1)) {
        if (at != noticeStart)
            return 0;
    }

    NoticeMessage got;
    const bool parsed = NoticeMessage::parse(noticeText, &got);
    const std::optional<NoticeMessage> expected = expectedNotice(noticeText);
    check(parsed == expected.has_value());
    if (parsed) {
        check(got.title == expected->title && got.content == expected->content && got.format == expected->format
              && got.busicType == expected->busicType && got.busicId == expected->busicId
              && got.startTime == expected->startTime && got.endTime == expected->endTime
              && got.notifyId == expected->notifyId);
    }

    // No policy line: no policy at all.
    const QByteArray manifest
            = policyText.empty() ? QByteArray()
                                 : "{\"global\":{\"forceNotice\":" + QByteArray::fromStdString(policyText) + "}}";
    NotifyManager manager;
    if (!manifest.isEmpty()) {
        const std::optional<VersionManifest> read = VersionManifest::read(manifest, QStringLiteral("linux"));
        if (read && read->noticePolicy)
            manager.setNoticePolicy(nullptr, *read->noticePolicy);
    }
    const PolicyModel model(manifest);
    check(manager.stayMs() == model.stayMs);
    for (int type : {got.busicType, 2, 6, 3}) {
        const std::optional<NoticeKind> kind = manager.choosePopupKind(type, got.format);
        const std::optional<int> expectedKind = model.choose(type, got.format);
        check(kind.has_value() == expectedKind.has_value());
        check(!kind || int(*kind) == *expectedKind);
    }
    return 0;
}
