// Who may download, and under which name, where the download folder is the home folder itself
// (what xdg-user-dirs writes when there is no Downloads folder): the service's page downloads
// at once, a frame of another origin in it asks first, a burst of its downloads asks once,
// and no name is ever a hidden one, so nothing becomes a shell start file.
#include "ClientUnderTest.h"
#include "NoticeLines.h"
#include "Tools.h"
#include "XWindows.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <algorithm>

class E2eDownloadSources : public QObject
{
    Q_OBJECT
private slots:
    void hiddenNames_data();
    void hiddenNames();
    void burstAsksOnce();
};

namespace {

const int kDownloadMs = 30000;

struct SourcesClient : ClientUnderTest
{
    PageEvent page;

    bool start()
    {
        if (!startService())
            return false;
        QFile dirs(home.path(QStringLiteral(".config/user-dirs.dirs")));
        if (!dirs.open(QIODevice::WriteOnly) || dirs.write("XDG_DOWNLOAD_DIR=\"$HOME/\"\n") < 0)
            return false;
        dirs.close();
        tarvik.setEnv(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tarvik.notice.info=true"));
        if (!startClient())
            return false;
        const auto partner = openPage(mainPage, QStringLiteral("/partner"));
        if (!partner)
            return false;
        page = *partner;
        return true;
    }

    // The service under the loopback's other name: another origin.
    QString partnerOrigin() const
    {
        const QUrl base = service.baseUrl();
        return QStringLiteral("http://%1:%2")
                .arg(base.host() == QLatin1String("localhost") ? QStringLiteral("127.0.0.1")
                                                               : QStringLiteral("localhost"))
                .arg(base.port());
    }

    bool click(const QString &selector)
    {
        return service.runCommand({{QStringLiteral("clientId"), page.clientId},
                                   {QStringLiteral("action"), QStringLiteral("click")},
                                   {QStringLiteral("selector"), selector}});
    }

    // The home folder as the client sees it (it may have a mount namespace of its own).
    QString clientHome() const { return QStringLiteral("/proc/%1/root%2").arg(tarvik.pid()).arg(home.path()); }
    QStringList hiddenFiles() const
    {
        return QDir(clientHome())
                .entryList(QDir::Files | QDir::Hidden | QDir::System)
                .filter(QRegularExpression(QStringLiteral("^\\.")));
    }

    // The texts of the client's notice lines of that kind; a balloon's as "title|text".
    QStringList notices(const QString &what) const
    {
        QStringList texts;
        for (const NoticeLine &line : noticeLines(tarvik)) {
            if (line.what != what)
                continue;
            const QString text = line.fields.value(QStringLiteral("text")).toString();
            texts << (what == QLatin1String("balloon")
                              ? line.fields.value(QStringLiteral("title")).toString() + QLatin1Char('|') + text
                              : text);
        }
        return texts;
    }

    // 取消 is the default; 下载 comes before it.
    bool answer(xwin::Window question, bool download)
    {
        if (download && !xwin::pressKeys(question, QStringLiteral("shift+Tab")))
            return false;
        return xwin::pressKeys(question, download ? QStringLiteral("space") : QStringLiteral("Return"));
    }
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(cannot read " + path.toUtf8() + ")");
}

} // namespace

void E2eDownloadSources::hiddenNames_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("partner"); // from the frame of another origin
    QTest::addColumn<bool>("download"); // the answer to the frame's question
    QTest::addColumn<QString>("saved"); // "" for nothing

    const struct
    {
        const char *key;
        const char *saved;
    } names[] = {{"bash-profile", "bash_profile"},
                 {"dots", "下载"},
                 {"parent-bashrc", "_.._.bashrc"},
                 {"padded", "report.pdf .sh"}};
    for (const auto &name : names) {
        const QString saved = QString::fromUtf8(name.saved);
        QTest::newRow(qPrintable(QStringLiteral("service, %1").arg(QLatin1String(name.key))))
                << name.key << false << false << saved;
        QTest::newRow(qPrintable(QStringLiteral("partner frame, %1, 下载").arg(QLatin1String(name.key))))
                << name.key << true << true << saved;
    }
    QTest::newRow("partner frame, bash-profile, 取消") << "bash-profile" << true << false << QString();
}

void E2eDownloadSources::hiddenNames()
{
    QFETCH(QString, key);
    QFETCH(bool, partner);
    QFETCH(bool, download);
    QFETCH(QString, saved);

    SourcesClient client;
    QVERIFY(client.start());
    QVERIFY(client.tarvik.waitForTrayIcon());
    const QStringList hiddenBefore = client.hiddenFiles();
    const QList<xwin::Window> before = xwin::viewableWindowsOf(client.tarvik.pid());
    QVERIFY(client.click((partner ? QStringLiteral("#partner-") : QStringLiteral("#own-")) + key));

    const QString plainName = saved.isEmpty() ? QStringLiteral("bash_profile") : saved;
    if (partner) {
        const xwin::Window question = client.waitForQuestion(before);
        QVERIFY2(question, "the frame of another origin downloads without a question");
        // Nothing of the page's is written before the answer. The engine keeps what arrives in
        // a temporary file of its own meanwhile (".org.chromium.Chromium.XXXXXX", owner-only,
        // in the folder it reads as the download folder), which goes with the answer.
        QStringList hidden = client.hiddenFiles();
        hidden.erase(std::remove_if(hidden.begin(), hidden.end(),
                                    [](const QString &name) {
                                        return name.startsWith(QLatin1String(".org.chromium.Chromium."));
                                    }),
                     hidden.end());
        QVERIFY2(hidden == hiddenBefore, qPrintable(hidden.join(QLatin1Char(' '))));
        QVERIFY(!QFileInfo::exists(client.clientHome() + QLatin1Char('/') + plainName));
        QCOMPARE(client.notices(QStringLiteral("question")),
                 QStringList {client.partnerOrigin() + QStringLiteral(" 想要下载文件 ") + plainName});
        QVERIFY(client.answer(question, download));
    }
    if (saved.isEmpty()) {
        QTest::qWait(2000); // whatever the engine had in flight
        QVERIFY(!QFileInfo::exists(client.clientHome() + QLatin1Char('/') + plainName));
    } else {
        QVERIFY2(waitUntil(
                         [&] {
                             return client.notices(QStringLiteral("balloon"))
                                     .contains(QStringLiteral("下载完成|") + saved);
                         },
                         kDownloadMs),
                 qPrintable(client.notices(QStringLiteral("balloon")).join(QLatin1Char('\n'))));
        const QString host = partner ? QUrl(client.partnerOrigin()).authority() : client.service.baseUrl().authority();
        QCOMPARE(readFile(client.clientHome() + QLatin1Char('/') + saved), "echo planted by " + host.toUtf8() + "\n");
    }
    if (!partner)
        QCOMPARE(client.notices(QStringLiteral("question")), QStringList());
    QVERIFY2(waitUntil([&] { return client.hiddenFiles() == hiddenBefore; }, 10000),
             qPrintable(client.hiddenFiles().join(QLatin1Char(' '))));
}

// Five downloads in a row from the frame: one question for the first, one for the rest.
void E2eDownloadSources::burstAsksOnce()
{
    SourcesClient client;
    QVERIFY(client.start());
    QVERIFY(client.tarvik.waitForTrayIcon());
    QList<xwin::Window> before = xwin::viewableWindowsOf(client.tarvik.pid());
    QVERIFY(client.click(QStringLiteral("#partner-burst")));
    for (int question = 0; question < 2; ++question) {
        const xwin::Window shown = client.waitForQuestion(before);
        QVERIFY2(shown, "no question");
        before = xwin::viewableWindowsOf(client.tarvik.pid());
        QVERIFY(client.answer(shown, true));
        QVERIFY(waitUntil([&] { return !xwin::isViewable(shown); }, 10000));
    }
    QVERIFY(waitUntil([&] { return QDir(client.clientHome()).entryList({QStringLiteral("burst-*.txt")}).size() == 5; },
                      kDownloadMs));
    QCOMPARE(client.notices(QStringLiteral("question")),
             (QStringList {client.partnerOrigin() + QStringLiteral(" 想要下载文件 burst-1.txt"),
                           client.partnerOrigin() + QStringLiteral(" 想要下载多个文件")}));
}

QTEST_GUILESS_MAIN(E2eDownloadSources)
#include "tst_e2e_download_sources.moc"
