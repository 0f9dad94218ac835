// Notices that the main page sends: tray balloons, the notice sound and balloon clicks.
// Tarvik reports what it shows on its "tarvik.notice" log category, turned on here.
#include "ClientUnderTest.h"
#include "NoticeLines.h"
#include "Tools.h"
#include "TrayBalloons.h"

#include <QJsonDocument>
#include <QtTest>

#include <memory>

namespace {

// Sends messages through the page's sendMsgFromHtml slot and compares the balloon and sound lines
// that the client logs with an expected list. The log is switched on through the environment, so
// turnOnNoticeLog has to come before the client starts. linesCausedBy follows each message with a
// marker notice, so that even "nothing happened" can be checked without a fixed wait. The rows of
// whatANoticeCauses share the client in m_client; the other tests start one of their own, because
// the settings stored before the start matter to them.
const QString kMainPage = QStringLiteral("/");

// Taking the whole object lets a row leave a member out or give it a wrong type, which the
// overload with two texts cannot do.
QString notice(const QJsonObject &members)
{
    return QString::fromUtf8(QJsonDocument(members).toJson(QJsonDocument::Compact));
}

QString notice(const QString &title, const QString &content)
{
    return notice({{QStringLiteral("title"), title}, {QStringLiteral("content"), content}});
}

// A process gets its environment when it starts, so call this before the client is started.
void turnOnNoticeLog(TarvikProcess &tarvik)
{
    tarvik.setEnv(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tarvik.notice.info=true"));
    // A fixed pattern puts the category before each message, so notice lines can be told from
    // other output.
    tarvik.setEnv(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}: %{message}"));
}

bool sendNotice(ClientUnderTest &client, const QString &text)
{
    return client.service.callSlot(kMainPage, QStringLiteral("sendMsgFromHtml(QString)"), {text});
}

// Sends text, then a closing notice with a title of its own, and returns the log lines that
// came before the closing notice's balloon: everything that text caused.
std::optional<QList<NoticeLine>> linesCausedBy(ClientUnderTest &client, const QString &text)
{
    // Static, so that no two calls in a run share a marker title, even on the same client. A title
    // such as "mark 12" also stays below the 15 characters from which titles are cut, so it is
    // logged unchanged.
    static int marks = 0;
    const QString mark = QStringLiteral("mark %1").arg(++marks);
    // Counted before anything is sent: lines already logged for earlier messages stay out of the
    // result.
    const int before = noticeLines(client.tarvik).size();
    if (!sendNotice(client, text) || !sendNotice(client, notice(mark, QStringLiteral("end"))))
        return {};
    int end = -1;
    const bool closed = waitUntil(
            [&] {
                const QList<NoticeLine> lines = noticeLines(client.tarvik);
                for (int i = before; i < lines.size(); ++i) {
                    // The title is compared too, because the text under test may open a balloon of
                    // its own.
                    if (lines.at(i).what == QLatin1String("balloon")
                        && lines.at(i).fields.value(QLatin1String("title")) == mark) {
                        end = i;
                        return true;
                    }
                }
                return false;
            },
            20000);
    if (!closed)
        return {};
    // With 4 lines before, a balloon and a sound at 4 and 5 and the marker's balloon at 6, this is
    // mid(4, 2). If the text caused nothing, end equals before and the list is empty; an empty
    // optional means instead that sending or waiting failed.
    return noticeLines(client.tarvik).mid(before, end - before);
}

// "balloon title|text|msecs" or "sound started", so a comparison shows what differs.
QStringList described(const QList<NoticeLine> &lines)
{
    QStringList out;
    for (const NoticeLine &line : lines) {
        if (line.what == QLatin1String("balloon"))
            out << QStringLiteral("balloon %1|%2|%3")
                            .arg(line.fields.value(QLatin1String("title")).toString(),
                                 line.fields.value(QLatin1String("text")).toString())
                            .arg(line.fields.value(QLatin1String("msecs")).toInt());
        else
            out << line.what;
    }
    return out;
}

} // namespace

class E2eNotices : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void whatANoticeCauses_data();
    void whatANoticeCauses();
    void soundFollowsTheSetting_data();
    void soundFollowsTheSetting();
    void balloonClickReportsTheLatestNotice();

private:
    // Made in initTestCase and released in cleanupTestCase; its log keeps growing from row to row.
    std::unique_ptr<ClientUnderTest> m_client;
};

void E2eNotices::initTestCase()
{
    m_client = std::make_unique<ClientUnderTest>();
    turnOnNoticeLog(m_client->tarvik);
    QVERIFY(m_client->startService());
    QVERIFY(m_client->startClient());
    // The balloons belong to the tray icon, so no row may send a notice before it is there.
    QVERIFY(m_client->tarvik.waitForTrayIcon());
}

void E2eNotices::cleanupTestCase() { m_client.reset(); }

void E2eNotices::whatANoticeCauses_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("expected");

    const QString sound = QStringLiteral("sound started");
    // This title and the text below are exactly 15 characters, the longest shown whole. The title
    // takes 45 bytes in UTF-8, so the rows also show that characters are counted, not bytes.
    const QString title15 = QStringLiteral("一二三四五六七八九十甲乙丙丁戊");
    const QString text15 = QStringLiteral("due today 17:00");
    // The rows fill only %1 and %2; the 3000 milliseconds are the same for every balloon.
    const QString balloon = QStringLiteral("balloon %1|%2|3000");

    QTest::newRow("15 characters are shown whole")
            << notice(title15, text15) << QStringList {balloon.arg(title15, text15), sound};
    QTest::newRow("16-character title: 15 and ...")
            << notice(title15 + QStringLiteral("己"), text15)
            << QStringList {balloon.arg(title15 + QStringLiteral("..."), text15), sound};
    QTest::newRow("16-character content: 15 and ...")
            << notice(title15, text15 + QStringLiteral("!"))
            << QStringList {balloon.arg(title15, text15 + QStringLiteral("...")), sound};
    // The cut falls at 15 characters even inside a word: "Quarterly " is 10 and "proje" the other
    // 5.
    QTest::newRow("long title and content")
            << notice(QStringLiteral("Quarterly project report for the board"),
                      QStringLiteral("请在今天下班前提交第三季度项目周报，谢谢"))
            << QStringList {balloon.arg(QStringLiteral("Quarterly proje..."),
                                        QStringLiteral("请在今天下班前提交第三季度项目...")),
                            sound};
    // The content is exactly 15 characters with its spaces and so stays whole; format and extras
    // change nothing in the balloon.
    QTest::newRow("task notice as the page sends it")
            << notice({{QStringLiteral("title"), QStringLiteral("整理第三季度项目周报")},
                       {QStringLiteral("content"), QStringLiteral("任务将于今天 17:00 截止")},
                       {QStringLiteral("format"), QStringLiteral("task#remind")},
                       {QStringLiteral("extras"),
                        QJsonObject {{QStringLiteral("busicType"), 2},
                                     {QStringLiteral("notifyId"), QStringLiteral("notify-1")}}}})
            << QStringList {
                       balloon.arg(QStringLiteral("整理第三季度项目周报"), QStringLiteral("任务将于今天 17:00 截止")),
                       sound};
    // From here on no balloon is expected. Text that parses as JSON still sounds, even as an array
    // or with a number as content, while text that does not parse causes nothing at all.
    QTest::newRow("no content: sound only") << notice({{QStringLiteral("title"), title15}}) << QStringList {sound};
    QTest::newRow("empty content: sound only") << notice(title15, QString()) << QStringList {sound};
    QTest::newRow("no title: sound only") << notice({{QStringLiteral("content"), text15}}) << QStringList {sound};
    QTest::newRow("content not a text: sound only")
            << notice({{QStringLiteral("title"), title15}, {QStringLiteral("content"), 42}}) << QStringList {sound};
    QTest::newRow("JSON array: sound only") << QStringLiteral("[\"a\", \"b\"]") << QStringList {sound};
    QTest::newRow("malformed JSON: nothing") << QStringLiteral("{\"title\":\"a\",\"content\":\"b\"") << QStringList();
    QTest::newRow("plain text: nothing") << QStringLiteral("任务提醒") << QStringList();
    QTest::newRow("empty text: nothing") << QString() << QStringList();
}

void E2eNotices::whatANoticeCauses()
{
    QFETCH(QString, message);
    QFETCH(QStringList, expected);

    const auto lines = linesCausedBy(*m_client, message);
    // Without the marker, an empty list could not be told from a client that stopped answering.
    QVERIFY2(lines, "the closing notice's balloon did not come");
    QCOMPARE(described(*lines), expected);
}

void E2eNotices::soundFollowsTheSetting_data()
{
    QTest::addColumn<QVariant>("isSysNoticeVoice");
    QTest::addColumn<bool>("sounds");

    // An invalid QVariant means that the key is not written, so this row checks the default.
    QTest::newRow("nothing stored") << QVariant() << true;
    QTest::newRow("stored true") << QVariant(true) << true;
    QTest::newRow("stored false") << QVariant(false) << false;
}

void E2eNotices::soundFollowsTheSetting()
{
    QFETCH(QVariant, isSysNoticeVoice);
    QFETCH(bool, sounds);

    ClientUnderTest client;
    turnOnNoticeLog(client.tarvik);
    QVERIFY(client.startService());
    if (isSysNoticeVoice.isValid())
        client.home.writeSettings(QStringLiteral("GeneralSettings"), QStringLiteral("isSysNoticeVoice"),
                                  isSysNoticeVoice);
    QVERIFY(client.startClient());
    QVERIFY(client.tarvik.waitForTrayIcon());

    const QString shown = notice(QStringLiteral("审核新版客户合同"), QStringLiteral("明天 10:00 前"));
    const QString balloon = QStringLiteral("balloon 审核新版客户合同|明天 10:00 前|3000");
    const QString sound = QStringLiteral("sound started");
    // The setting governs the sound only: the balloon is expected in every row.
    auto lines = linesCausedBy(client, shown);
    QVERIFY(lines);
    QCOMPARE(described(*lines), sounds ? (QStringList {balloon, sound}) : QStringList {balloon});

    // Without content there is no balloon, so with the sound off this notice must leave no line.
    lines = linesCausedBy(client, notice({{QStringLiteral("title"), QStringLiteral("审核新版客户合同")}}));
    QVERIFY(lines);
    QCOMPARE(described(*lines), sounds ? QStringList {sound} : QStringList());
}

// A balloon that no notice opened (the start-up one about a hotkey that cannot be taken)
// reports nothing; a notice balloon reports the latest well-formed notice, raw, once.
void E2eNotices::balloonClickReportsTheLatestNotice()
{
    ClientUnderTest client;
    turnOnNoticeLog(client.tarvik);
    QVERIFY(client.startService());
    // Two chords cannot be one global hotkey.
    client.home.writeSettings(QStringLiteral("ShortCutSettings"), QStringLiteral("openSoftware"),
                              QStringLiteral("Ctrl+A, B"));
    // Started directly, not with startClient, because the balloon has to be caught before the wait
    // for the page; mainPage is filled in by hand below.
    QVERIFY(client.tarvik.start(client.service.baseUrl()));

    const xwin::Window hotkeyBalloon = balloons::waitFor(client.tarvik.pid());
    QVERIFY2(hotkeyBalloon, "no balloon about the hotkey");
    // The resting pointer has to keep the balloon up through the waits for the page, which may
    // last 60 and then 30 seconds.
    QVERIFY(balloons::hover(hotkeyBalloon));
    const auto connected = client.service.waitForEvent(QStringLiteral("bridge:connected"), 60000, onPage(kMainPage));
    QVERIFY(connected);
    client.mainPage = *connected;
    // Once the page has had this call from the client, an empty list after the click means that
    // nothing was reported, not that the page was not ready.
    QVERIFY(client.service.waitForEvent(QStringLiteral("setClientVersionInHtml"), 30000,
                                        fromClient(connected->clientId)));
    QVERIFY2(xwin::isViewable(hotkeyBalloon), "the hotkey balloon went away under the pointer");
    QVERIFY(balloons::click(hotkeyBalloon));
    QCOMPARE(shownNotices(client), QStringList());

    const QString first = notice(QStringLiteral("团队晨会"), QStringLiteral("09:30 会议室 A302"));
    // The spaces around the colons and braces are deliberate: JSON parsed and written again would
    // lose them, so the comparison at the end shows that the page gets the raw text.
    const QString latest = QStringLiteral(R"({ "title" : "「产品评审」需求讨论", "content" : "14:00 – 15:30",)"
                                          R"( "extras" : { "notifyId" : "notify-7" } })");
    // Cut off after "content": and sent last, it must not take the place of the latest good
    // notice.
    const QString malformed = QStringLiteral(R"({"title":"迟到的提醒","content":)");
    QVERIFY(sendNotice(client, first));
    QVERIFY(sendNotice(client, latest));
    QVERIFY(sendNotice(client, malformed));
    // Two good notices give a balloon and a sound each, which makes four lines; the malformed one
    // adds none.
    QVERIFY(waitUntil([&] { return noticeLines(client.tarvik).size() >= 4; }, 15000));
    QCOMPARE(described(noticeLines(client.tarvik)),
             (QStringList {QStringLiteral("balloon 团队晨会|09:30 会议室 A302|3000"), QStringLiteral("sound started"),
                           QStringLiteral("balloon 「产品评审」需求讨论|14:00 – 15:30|3000"),
                           QStringLiteral("sound started")}));

    const xwin::Window balloon = balloons::waitFor(client.tarvik.pid());
    QVERIFY(balloon);
    QVERIFY(balloons::click(balloon));
    // One entry exactly: neither the first notice nor the earlier click on the hotkey balloon may
    // show up here.
    QCOMPARE(shownNotices(client), QStringList {showMsgSignal(latest)});
}

QTEST_GUILESS_MAIN(E2eNotices)
#include "tst_e2e_notices.moc"
