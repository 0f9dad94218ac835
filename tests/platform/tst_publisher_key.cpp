// Which publisher key the client trusts, in a release build and in a build made for tests.
// Built twice from the same source (see CMakeLists.txt), with and without TARVIK_TEST_HOOKS.
#include "os/InstallerSignature.h"

#include <QtTest>

class PublisherKeyTest : public QObject
{
    Q_OBJECT

    const QByteArray m_builtIn = QByteArrayLiteral(TARVIK_BUILT_IN_UPDATE_PUBLIC_KEY);
    const QByteArray m_fromEnvironment = QByteArrayLiteral("RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3");

private slots:
    void environment_data()
    {
        QTest::addColumn<bool>("set");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("not set") << false << QByteArray() << m_builtIn;
#ifdef TARVIK_TEST_HOOKS
        QTest::newRow("another key") << true << m_fromEnvironment << m_fromEnvironment;
        QTest::newRow("set but empty") << true << QByteArray() << QByteArray();
#else
        // An installed client keeps the key it was built with, whatever its environment says.
        QTest::newRow("another key") << true << m_fromEnvironment << m_builtIn;
        QTest::newRow("set but empty") << true << QByteArray() << m_builtIn;
#endif
    }

    void environment()
    {
        QFETCH(bool, set);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, expected);
        if (set)
            qputenv("TARVIK_UPDATE_PUBLIC_KEY", value);
        else
            qunsetenv("TARVIK_UPDATE_PUBLIC_KEY");
        QCOMPARE(InstallerSignature::publisherKey(), expected);
    }
};

QTEST_GUILESS_MAIN(PublisherKeyTest)
#include "tst_publisher_key.moc"
