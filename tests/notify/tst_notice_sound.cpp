/*
 * Checks NoticeSound from several sides: its started signal, the playing state of its effect, the
 * streams that pactl lists and the log lines of one category, which a message handler copies into
 * a list. Each test builds its own NoticeSound, while the settings object and the list of lines
 * are shared and reset around every test.
 */
#include "core/AppSettings.h"
#include "notify/NoticeSound.h"

#include <QGuiApplication>
#include <QProcess>
#include <QSoundEffect>
#include <QtTest>

// The notice sound against the desktop's real sound server, and without one (the test runs
// a second time with PULSE_SERVER pointing nowhere).
class NoticeSoundTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void playsThroughTheSoundServer_data();
    void playsThroughTheSoundServer();
    void withoutServerSkipsWithOneLine();

private:
    AppSettings m_settings;
};

namespace {

QStringList g_lines;
QtMessageHandler g_previousHandler = nullptr;

void keepLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (qstrcmp(context.category, "tarvik.notice") == 0)
        g_lines << message;
    // Kept or not, the message goes on to the handler found at installation, so the test's own log
    // stays complete.
    g_previousHandler(type, context, message);
}

// The streams that the sound server plays now, one line each.
QStringList sinkInputs()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    // A missing or hanging pactl looks the same as no stream, so callers can only wait for a list
    // that isn't empty.
    if (!pactl.waitForFinished(5000))
        return {};
    return QString::fromUtf8(pactl.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

const QUrl kSound(QStringLiteral("qrc:/notice.wav"));

} // namespace

void NoticeSoundTest::initTestCase()
{
    setAppSettings(&m_settings);
    QLoggingCategory::setFilterRules(QStringLiteral("tarvik.notice.info=true"));
    g_previousHandler = qInstallMessageHandler(keepLine);
}

void NoticeSoundTest::init()
{
    m_settings = AppSettings();
    g_lines.clear();
}

void NoticeSoundTest::cleanup() { g_lines.clear(); }

void NoticeSoundTest::playsThroughTheSoundServer_data()
{
    QTest::addColumn<bool>("preparedFirst");
    QTest::newRow("prepared after the first page") << true;
    QTest::newRow("first notice before that") << false;
}

void NoticeSoundTest::playsThroughTheSoundServer()
{
    QFETCH(bool, preparedFirst);
    NoticeSound sound;
    sound.setSource(kSound);
    if (preparedFirst) {
        sound.prepare();
        // The source loads in the background; this row must not ask for the sound before it is
        // ready.
        QTRY_COMPARE(sound.effect()->status(), QSoundEffect::Ready);
    }
    QSignalSpy started(&sound, &NoticeSound::started);
    sound.playIfEnabled();
    // Due before the call returns, in the unprepared row too, while the playing itself may begin
    // later.
    QCOMPARE(started.count(), 1);
    QTRY_VERIFY(sound.effect()->isPlaying());
    QTRY_VERIFY(!sinkInputs().isEmpty());
    // The sound must end by itself, so that the second request below starts from silence.
    QTRY_VERIFY_WITH_TIMEOUT(!sound.effect()->isPlaying(), 5000);
    QVERIFY(sound.isPlayable());

    // A later notice plays it again.
    sound.playIfEnabled();
    QCOMPARE(started.count(), 2);
    QTRY_VERIFY(sound.effect()->isPlaying());
    QVERIFY(!g_lines.filter(QStringLiteral("sound started")).isEmpty());
    QVERIFY(g_lines.filter(QStringLiteral("skipped")).isEmpty());
}

void NoticeSoundTest::withoutServerSkipsWithOneLine()
{
    NoticeSound sound;
    sound.setSource(kSound);
    sound.prepare();
    QTRY_VERIFY(!sound.isPlayable());
    QSignalSpy started(&sound, &NoticeSound::started);
    for (int i = 0; i < 3; ++i)
        sound.playIfEnabled();
    QCOMPARE(started.count(), 0);
    // Three requests, one line: a skipped sound must not fill the log with each notice.
    QCOMPARE(g_lines.filter(QStringLiteral("notice sound skipped")).size(), 1);
    QVERIFY(g_lines.filter(QStringLiteral("sound started")).isEmpty());
}

QTEST_MAIN(NoticeSoundTest)
#include "tst_notice_sound.moc"
