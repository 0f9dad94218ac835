// The zoom levels stepped through as a browser does, from wherever the page's zoom stands.
#include "page/ZoomSteps.h"

#include <QtTest>

class TestZoomSteps : public QObject
{
    Q_OBJECT
private slots:
    void steps_data();
    void steps();
    void percentText();
};

void TestZoomSteps::steps_data()
{
    QTest::addColumn<double>("factor");
    QTest::addColumn<bool>("up");
    QTest::addColumn<double>("next");
    QTest::newRow("100 in") << 1.0 << true << 1.1;
    QTest::newRow("110 in") << 1.1 << true << 1.25;
    QTest::newRow("125 in") << 1.25 << true << 1.5;
    QTest::newRow("175 in") << 1.75 << true << 2.0;
    QTest::newRow("100 out") << 1.0 << false << 0.9;
    QTest::newRow("90 out") << 0.9 << false << 0.8;
    QTest::newRow("80 out") << 0.8 << false << 0.75;
    // The engine keeps a factor as it likes; one near a level is that level.
    QTest::newRow("almost 110 in") << 1.0999 << true << 1.25;
    QTest::newRow("almost 110 out") << 1.1001 << false << 1.0;
    // A factor between levels goes to the nearest one in that direction.
    QTest::newRow("between in") << 1.2 << true << 1.25;
    QTest::newRow("between out") << 1.2 << false << 1.1;
    QTest::newRow("top stays") << 5.0 << true << 5.0;
    QTest::newRow("bottom stays") << 0.25 << false << 0.25;
}

void TestZoomSteps::steps()
{
    QFETCH(double, factor);
    QFETCH(bool, up);
    QFETCH(double, next);
    QCOMPARE(ZoomSteps::next(factor, up), next);
}

void TestZoomSteps::percentText()
{
    QCOMPARE(ZoomSteps::percentText(1.1), QStringLiteral("110%"));
    QCOMPARE(ZoomSteps::percentText(0.67), QStringLiteral("67%"));
    QCOMPARE(ZoomSteps::percentText(1.0), QStringLiteral("100%"));
}

QTEST_APPLESS_MAIN(TestZoomSteps)
#include "tst_zoom_steps.moc"
