// The notice policy of the service's version manifest in the real client: the demo page's
// reminders come up as pop-ups, their buttons (clicked through the X server, as a user would)
// answer the page, and tray balloons stay as long as the manifest says.
#include "ClientUnderTest.h"
#include "NoticeLines.h"
#include "Tools.h"

#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QPixmap>
#include <QScreen>
#include <QtTest>

#include <memory>

namespace {

const QString kMainPage = QStringLiteral("/");
const QSize kPopupSize(344, 174);

// The next notice log line of that kind after the first `after` lines.
std::optional<NoticeLine> waitForNoticeLine(const TarvikProcess &tarvik, const QString &what, int after)
{
    std::optional<NoticeLine> found;
    waitUntil(
            [&] {
                const QList<NoticeLine> lines = noticeLines(tarvik);
                for (int i = after; i < lines.size(); ++i)
                    if (lines.at(i).what == what)
                        found = lines.at(i);
                return found.has_value();
            },
            15000, 100);
    return found;
}

xwin::Window waitForPopup(qint64 pid)
{
    xwin::Window popup = 0;
    waitUntil(
            [&] {
                for (xwin::Window window : xwin::viewableWindowsOf(pid))
                    if (xwin::size(window) == kPopupSize)
                        popup = window;
                return popup != 0;
            },
            15000, 100);
    return popup;
}

bool isButtonBlue(QRgb pixel)
{
    // #3a78f6, the buttons' colour
    return qAbs(qRed(pixel) - 0x3a) < 40 && qAbs(qGreen(pixel) - 0x78) < 40 && qAbs(qBlue(pixel) - 0xf6) < 40;
}

// The acknowledge button, the only filled blue one, found in a picture of the pop-up: the
// widest blue run of its lower half.
QRect acknowledgeButton(const QImage &image)
{
    QRect button;
    for (int y = image.height() / 2; y < image.height(); ++y) {
        int runStart = -1;
        for (int x = 0; x <= image.width(); ++x) {
            const bool blue = x < image.width() && isButtonBlue(image.pixel(x, y));
            if (blue && runStart < 0)
                runStart = x;
            if (!blue && runStart >= 0) {
                if (x - runStart > 50)
                    button |= QRect(runStart, y, x - runStart, 1);
                runStart = -1;
            }
        }
    }
    return button;
}

enum class PopupButton { Acknowledge, Reject, Details };

// Clicks a button of the pop-up with the X server's pointer. The buttons sit side by side,
// 78 pixels wide, left of the acknowledge button: reject (invitations only), then details.
bool clickPopupButton(xwin::Window popup, PopupButton which, bool hasReject)
{
    // As a user would: once it has faded in and settled, its place and its picture the same
    // as at the look before, and the button drawn.
    QRect frame;
    QImage image;
    QRect ack;
    waitUntil(
            [&] {
                const QRect place = xwin::geometry(popup);
                const QImage before = place == frame ? image : QImage();
                frame = place;
                image = QGuiApplication::primaryScreen()
                                ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                                .toImage();
                ack = acknowledgeButton(image);
                return ack.width() > 60 && ack.height() > 20 && image == before;
            },
            5000, 200);
    if (ack.isEmpty()) {
        qWarning("no acknowledge button found on the pop-up");
        return false;
    }
    const int pitch = 78 + 6;
    int x = ack.center().x();
    if (which == PopupButton::Reject)
        x -= pitch;
    else if (which == PopupButton::Details)
        x -= hasReject ? 2 * pitch : pitch;
    return runTool(QStringLiteral("xdotool"),
                   {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(popup), QString::number(x),
                    QString::number(ack.center().y()), QStringLiteral("click"), QStringLiteral("1")})
            .ok();
}

QString notice(const QString &title, const QString &content)
{
    return QString::fromUtf8(
            QJsonDocument(QJsonObject {{QStringLiteral("title"), title}, {QStringLiteral("content"), content}})
                    .toJson(QJsonDocument::Compact));
}

} // namespace

class E2eUpdatePopups : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void popupButtonsAnswerThePage_data();
    void popupButtonsAnswerThePage();
    void detailsBringsTheHiddenWindowBack();
    void trayNoticeTimeFollowsTheManifest();

private:
    // Clicks a notice button of the demo page and returns the pop-up's log line and window.
    std::optional<std::pair<NoticeLine, xwin::Window>> popUp(const QString &pageButton);
    std::optional<PageEvent> waitForPageSignal(const QString &name, int since);

    std::unique_ptr<ClientUnderTest> m_client;
};

void E2eUpdatePopups::initTestCase()
{
    m_client = std::make_unique<ClientUnderTest>();
    // The manifest a person running the demo gets: its policy sends the page's reminders to pop-ups.
    QVERIFY(m_client->service.setManifestScenario(QStringLiteral("demo")));
    m_client->tarvik.setEnv(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tarvik.notice.info=true"));
    m_client->tarvik.setEnv(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}: %{message}"));
    QVERIFY(m_client->startService());
    QVERIFY(m_client->startClient());
    QVERIFY(m_client->tarvik.waitForTrayIcon());
    QVERIFY(m_client->service.waitForEvent(QStringLiteral("manifest:request"), 30000));
    QTest::qWait(1000); // the reply is read
}

void E2eUpdatePopups::cleanupTestCase() { m_client.reset(); }

std::optional<std::pair<NoticeLine, xwin::Window>> E2eUpdatePopups::popUp(const QString &pageButton)
{
    const int before = noticeLines(m_client->tarvik).size();
    if (!m_client->service.runCommand({{QStringLiteral("clientId"), m_client->mainPage.clientId},
                                       {QStringLiteral("action"), QStringLiteral("click")},
                                       {QStringLiteral("selector"), QLatin1Char('#') + pageButton}}))
        return {};
    const std::optional<NoticeLine> line = waitForNoticeLine(m_client->tarvik, QStringLiteral("pop-up"), before);
    if (!line)
        return {};
    const xwin::Window popup = waitForPopup(m_client->tarvik.pid());
    if (!popup)
        return {};
    return std::make_pair(*line, popup);
}

std::optional<PageEvent> E2eUpdatePopups::waitForPageSignal(const QString &name, int since)
{
    const QString clientId = m_client->mainPage.clientId;
    return m_client->service.waitForEvent(
            name, 15000, [&](const PageEvent &event) { return event.clientId == clientId && event.id > since; });
}

void E2eUpdatePopups::popupButtonsAnswerThePage_data()
{
    QTest::addColumn<QString>("pageButton");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("answer"); // the signal that carries the answer
    QTest::addColumn<QString>("answerArg"); // "notifyId" or "busicId" of the notice
    QTest::addColumn<bool>("showsDetails"); // showMsgNotificationInHtml follows

    QTest::newRow("task reminder, 知道啦") << "send-task" << 0 << int(PopupButton::Acknowledge) << "noticeReadInHtml"
                                           << "notifyId" << false;
    QTest::newRow("schedule reminder, 知道啦")
            << "send-schedule" << 1 << int(PopupButton::Acknowledge) << "noticeReadInHtml"
            << "notifyId" << false;
    QTest::newRow("invitation, 接受") << "send-invite" << 2 << int(PopupButton::Acknowledge) << "receiveScheduleInHtml"
                                      << "busicId" << true;
    QTest::newRow("invitation, 拒绝") << "send-invite" << 2 << int(PopupButton::Reject) << "rejectScheduleInHtml"
                                      << "busicId" << true;
    QTest::newRow("schedule reminder, 查看详情")
            << "send-schedule" << 1 << int(PopupButton::Details) << "showMsgNotificationInHtml"
            << "" << false;
}

void E2eUpdatePopups::popupButtonsAnswerThePage()
{
    QFETCH(QString, pageButton);
    QFETCH(int, kind);
    QFETCH(int, button);
    QFETCH(QString, answer);
    QFETCH(QString, answerArg);
    QFETCH(bool, showsDetails);

    const int since = m_client->service.events().last().id;
    const auto shown = popUp(pageButton);
    QVERIFY2(shown, "no pop-up came");
    const auto [line, popup] = *shown;
    QCOMPARE(line.fields.value(QLatin1String("kind")).toInt(), kind);
    const QString notifyId = line.fields.value(QLatin1String("notifyId")).toString();
    QVERIFY(notifyId.startsWith(QLatin1String("notify-")));

    QVERIFY(clickPopupButton(popup, PopupButton(button), kind == 2));
    const auto answered = waitForPageSignal(answer, since);
    QVERIFY2(answered, qPrintable(answer + QStringLiteral(" did not reach the page")));
    if (answerArg == QLatin1String("notifyId"))
        QCOMPARE(answered->args, (QJsonArray {notifyId}));
    else if (answerArg == QLatin1String("busicId"))
        QCOMPARE(answered->args,
                 (QJsonArray {QString(notifyId).replace(QLatin1String("notify-"), QLatin1String("busic-"))}));
    else // the notice as the page sent it
        QCOMPARE(QJsonDocument::fromJson(answered->args.at(0).toString().toUtf8())
                         .object()
                         .value(QLatin1String("extras"))
                         .toObject()
                         .value(QLatin1String("notifyId"))
                         .toString(),
                 notifyId);
    if (showsDetails) {
        const auto details = waitForPageSignal(QStringLiteral("showMsgNotificationInHtml"), since);
        QVERIFY(details);
        QVERIFY(details->args.at(0).toString().contains(notifyId));
    }
    QVERIFY2(waitUntil([&] { return !xwin::isViewable(popup); }, 5000), "the pop-up stayed");
}

void E2eUpdatePopups::detailsBringsTheHiddenWindowBack()
{
    const xwin::Window window = m_client->window;
    QVERIFY(xwin::pressKeys(window, QStringLiteral("ctrl+h")));
    QVERIFY(waitUntil([&] { return !xwin::isViewable(window); }, 5000));

    const int since = m_client->service.events().last().id;
    const auto shown = popUp(QStringLiteral("send-task"));
    QVERIFY2(shown, "no pop-up came");
    QVERIFY(clickPopupButton(shown->second, PopupButton::Details, false));
    QVERIFY(waitForPageSignal(QStringLiteral("showMsgNotificationInHtml"), since));
    QVERIFY2(waitUntil([&] { return xwin::isViewable(window); }, 5000), "the main window stayed hidden");
    QVERIFY2(waitUntil([&] { return xwin::activeWindow() == window; }, 5000), "the main window is not active");
}

// The demo manifest says 5 s; a manual check of a manifest with 0 brings it back to 3 s.
void E2eUpdatePopups::trayNoticeTimeFollowsTheManifest()
{
    auto balloonMs = [this](const QString &title) -> int {
        const int before = noticeLines(m_client->tarvik).size();
        if (!m_client->service.callSlot(kMainPage, QStringLiteral("sendMsgFromHtml(QString)"),
                                        {notice(title, QStringLiteral("提醒"))}))
            return -1;
        const std::optional<NoticeLine> line = waitForNoticeLine(m_client->tarvik, QStringLiteral("balloon"), before);
        return line ? line->fields.value(QLatin1String("msecs")).toInt() : -1;
    };
    QCOMPARE(balloonMs(QStringLiteral("周报已提交")), 5000);

    QVERIFY(m_client->service.setManifest(
            QJsonDocument::fromJson(R"({"global":{"systemInfo":{"noticeStayTime":0}}})").object()));
    const int since = m_client->service.events().last().id;
    // "检查版本" of the tray menu: the entry above the last one.
    const xwin::Window icon = m_client->tarvik.waitForTrayIcon();
    QVERIFY(icon);
    QTest::qWait(5500); // the balloon is gone, so the menu is the window that comes
    const int windowsBefore = xwin::viewableWindowsOf(m_client->tarvik.pid()).size();
    QVERIFY(xwin::rightClick(icon));
    QVERIFY(waitUntil([&] { return xwin::viewableWindowsOf(m_client->tarvik.pid()).size() > windowsBefore; }, 10000));
    QVERIFY(runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Return")})
                    .ok());
    QVERIFY(m_client->service.waitForEvent(QStringLiteral("manifest:request"), 15000,
                                           [since](const PageEvent &event) { return event.id > since; }));
    QTest::qWait(1000);
    QCOMPARE(balloonMs(QStringLiteral("合同已审核")), 3000);
}

QTEST_MAIN(E2eUpdatePopups)
#include "tst_e2e_update_popups.moc"
