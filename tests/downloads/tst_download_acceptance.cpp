// Which downloads go ahead at once and which are asked about, and how often a burst asks.
#include "downloads/DownloadAcceptance.h"

#include <QtTest>

namespace {

const QString kService = QStringLiteral("http://127.0.0.1:8000");
// The same port on the same machine as kService, but another host name and therefore another
// origin.
const QString kPartner = QStringLiteral("http://localhost:8000");

} // namespace

class TestDownloadAcceptance : public QObject
{
    Q_OBJECT
private slots:
    void single_data();
    void single();
    void burst_data();
    void burst();
    void pagesAskOnTheirOwn();

private:
    // A service at kService; every question is written down and answered with answer.
    DownloadAcceptance make(bool answer)
    {
        // Origins are compared as whole strings, so a different port is enough to make one
        // foreign.
        DownloadAcceptance acceptance([](const QString &origin) { return origin == kService; });
        // The answer is captured by value because make() has returned by the time a question
        // comes. The test object is captured by pointer and has to outlive the acceptance.
        acceptance.setAsker([this, answer](const QString &question) {
            m_questions << question;
            return answer;
        });
        return acceptance;
    }
    // Shared by all tests and rows, so each test clears it before it makes its acceptance.
    QStringList m_questions;
    // Only its address matters: it is the key that stands for a page in accepts().
    int m_page = 0;
};

void TestDownloadAcceptance::single_data()
{
    QTest::addColumn<QStringList>("initiators");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("question"); // "" for none
    QTest::addColumn<bool>("accepted");

    QTest::newRow("the service's page") << QStringList {kService} << false << QString() << true;
    // An empty list of initiators is accepted without a question, even though the answer would be
    // no.
    QTest::newRow("without a page") << QStringList() << false << QString() << true;
    // One foreign origin among the initiators is enough to ask, and the question names that one,
    // not the service's page around it.
    QTest::newRow("a frame of another origin, allowed")
            << QStringList {kService, kPartner} << true << kPartner + QStringLiteral(" 想要下载文件 报告.pdf") << true;
    QTest::newRow("a frame of another origin, refused") << QStringList {kService, kPartner} << false
                                                        << kPartner + QStringLiteral(" 想要下载文件 报告.pdf") << false;
    QTest::newRow("a page of another origin")
            << QStringList {kPartner} << false << kPartner + QStringLiteral(" 想要下载文件 报告.pdf") << false;
    // The origin "null" gives the user nothing to recognise, so the question describes the frame
    // in words instead.
    QTest::newRow("a frame without origin") << QStringList {kService, QStringLiteral("null")} << true
                                            << QStringLiteral("页面中的一个无来源框架 想要下载文件 报告.pdf") << true;
    QTest::newRow("the service's origin on another port")
            << QStringList {QStringLiteral("http://127.0.0.1:8001")} << false
            << QStringLiteral("http://127.0.0.1:8001 想要下载文件 报告.pdf") << false;
}

void TestDownloadAcceptance::single()
{
    QFETCH(QStringList, initiators);
    QFETCH(bool, answer);
    QFETCH(QString, question);
    QFETCH(bool, accepted);
    m_questions.clear();
    DownloadAcceptance acceptance = make(answer);
    QCOMPARE(acceptance.accepts(initiators, &m_page, QStringLiteral("报告.pdf")), accepted);
    // An empty text in the table means that no question was asked, so it is compared with an empty
    // list and not with a list holding one empty string.
    QCOMPARE(m_questions, question.isEmpty() ? QStringList() : QStringList {question});
}

void TestDownloadAcceptance::burst_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<int>("accepted"); // of six

    // 1.txt asks by name, 2.txt asks about several files, and 3.txt to 6.txt go through on that
    // second yes: two questions, six accepted.
    QTest::newRow("allowed: the first file, then the rest once")
            << true
            << QStringList {kPartner + QStringLiteral(" 想要下载文件 1.txt"),
                            kPartner + QStringLiteral(" 想要下载多个文件")}
            << 6;
    // The no to 1.txt also holds for 2.txt to 6.txt, so there is one question and nothing is
    // accepted.
    QTest::newRow("refused: once for all")
            << false << QStringList {kPartner + QStringLiteral(" 想要下载文件 1.txt")} << 0;
}

// Six downloads in a row from a foreign frame, with the service's own ones between them,
// which never ask.
void TestDownloadAcceptance::burst()
{
    QFETCH(bool, answer);
    QFETCH(QStringList, questions);
    QFETCH(int, accepted);
    m_questions.clear();
    DownloadAcceptance acceptance = make(answer);
    int count = 0;
    for (int i = 1; i <= 6; ++i) {
        if (acceptance.accepts({kService, kPartner}, &m_page, QStringLiteral("%1.txt").arg(i)))
            ++count;
        // The service's own file has to pass even after a refusal. Coming between the foreign
        // ones, it must not start their burst anew either, or the list of questions would grow.
        QVERIFY(acceptance.accepts({kService}, &m_page, QStringLiteral("own.txt")));
    }
    QCOMPARE(m_questions, questions);
    QCOMPARE(count, accepted);
}

void TestDownloadAcceptance::pagesAskOnTheirOwn()
{
    m_questions.clear();
    DownloadAcceptance acceptance = make(false);
    // A second address, and with it a second page.
    int otherPage = 0;
    QVERIFY(!acceptance.accepts({kPartner}, &m_page, QStringLiteral("a.txt")));
    QVERIFY(!acceptance.accepts({kPartner}, &otherPage, QStringLiteral("b.txt")));
    // m_page was refused with a.txt, so c.txt is turned down silently, and the question for
    // otherPage in between does not change that. Three refusals therefore leave two questions.
    QVERIFY(!acceptance.accepts({kPartner}, &m_page, QStringLiteral("c.txt")));
    QCOMPARE(m_questions, (QStringList {kPartner + QStringLiteral(" 想要下载文件 a.txt"),
                                        kPartner + QStringLiteral(" 想要下载文件 b.txt")}));
}

QTEST_GUILESS_MAIN(TestDownloadAcceptance)
#include "tst_download_acceptance.moc"
