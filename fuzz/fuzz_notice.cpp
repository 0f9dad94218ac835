// The notice message reader and the notice policy, each checked against the rules they
// follow, written out here once more. Input: a "forceNotice" object, a line end, then a
// notice message text.
#include "bridge/PageJson.h"
#include "notify/NoticeMessage.h"
#include "notify/NotifyManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// A whole number that fits an int; anything else is 0.
int whole(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < INT_MIN || d > INT_MAX)
        return 0;
    return int(d);
}

QString text(const QJsonValue &value) { return value.isString() ? value.toString() : QString(); }

struct Policy
{
    bool applied = false;
    QList<int> types;
    QMap<QString, int> keys; // QString's order: UTF-16 code units
    int stayMs = 10000;

    void apply(const QJsonObject &forceNotice)
    {
        applied = !forceNotice.isEmpty();
        types.clear();
        keys.clear();
        if (forceNotice.contains(QStringLiteral("stayTime"))) {
            const qint64 seconds = whole(forceNotice.value(QStringLiteral("stayTime")));
            stayMs = seconds < 2 ? 10000 : int(std::min<qint64>(seconds * 1000, INT_MAX));
        }
        for (const QJsonValue &type : forceNotice.value(QStringLiteral("busicTypes")).toArray())
            types.append(whole(type));
        for (const QJsonValue &ruleValue : forceNotice.value(QStringLiteral("noticeInfo")).toArray()) {
            const QJsonObject rule = ruleValue.toObject();
            if (!rule.contains(QStringLiteral("targetType")) || !rule.contains(QStringLiteral("busicType"))
                || !rule.contains(QStringLiteral("key")))
                continue;
            const int target = whole(rule.value(QStringLiteral("targetType")));
            const int type = whole(rule.value(QStringLiteral("busicType")));
            if (target == -1 || type == -1)
                continue;
            for (const QJsonValue &key : rule.value(QStringLiteral("key")).toArray()) {
                if (key.isString() && !key.toString().isEmpty())
                    keys[QString::number(type) + QLatin1Char('-') + key.toString()] = target;
            }
        }
    }

    bool choose(int type, const QString &format, int &kind) const
    {
        if (!applied || !types.contains(type) || (type != 2 && type != 6))
            return false;
        const QString probe = QString::number(type) + QLatin1Char('-') + format;
        for (auto it = keys.begin(); it != keys.end(); ++it) {
            const QString &key = it.key();
            const bool wildcard = key.endsWith(QLatin1Char('*'));
            if (probe.startsWith(wildcard ? key.left(key.size() - 1) : key)) {
                kind = it.value();
                return true;
            }
        }
        return false;
    }
};

// The notice message as its reader must give it.
bool expectedNotice(const QString &input, NoticeMessage &m)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(input.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return false;
    // A page text that names a key twice in an object is malformed (see PageJson.h).
    if (PageJson::hasDuplicateKey(input.toUtf8()))
        return false;
    const QJsonObject top = document.object();
    const QJsonObject extras = top.value(QStringLiteral("extras")).toObject();
    m.title = text(top.value(QStringLiteral("title")));
    m.content = text(top.value(QStringLiteral("content")));
    m.format = text(top.value(QStringLiteral("format")));
    m.format = m.format.mid(m.format.indexOf(QLatin1Char('#')) + 1); // all of it without "#"
    m.busicType = whole(extras.value(QStringLiteral("busicType")));
    m.busicId = text(extras.value(QStringLiteral("busicId")));
    m.startTime = text(extras.value(QStringLiteral("startTime")));
    m.endTime = text(extras.value(QStringLiteral("endTime")));
    m.notifyId = text(extras.value(QStringLiteral("notifyId")));
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t split = input.find('\n');
    const std::string policyText = split == std::string::npos ? std::string() : input.substr(0, split);
    const QString noticeText = QString::fromStdString(split == std::string::npos ? input : input.substr(split + 1));

    NoticeMessage got, expected;
    const bool parsed = NoticeMessage::parse(noticeText, &got);
    check(parsed == expectedNotice(noticeText, expected));
    if (parsed) {
        check(got.title == expected.title && got.content == expected.content && got.format == expected.format
              && got.busicType == expected.busicType && got.busicId == expected.busicId
              && got.startTime == expected.startTime && got.endTime == expected.endTime
              && got.notifyId == expected.notifyId);
    }

    const QJsonObject forceNotice = QJsonDocument::fromJson(QByteArray::fromStdString(policyText)).object();
    NotifyManager manager;
    Policy model;
    if (!policyText.empty()) {
        manager.setNoticePolicy(nullptr, forceNotice);
        model.apply(forceNotice);
    }
    check(manager.stayMs() == model.stayMs);
    for (int type : {got.busicType, 2, 6, 3}) {
        int expectedKind = 0;
        const std::optional<NoticeKind> kind = manager.choosePopupKind(type, got.format);
        check(kind.has_value() == model.choose(type, got.format, expectedKind));
        check(!kind || int(*kind) == expectedKind);
    }
    return 0;
}
