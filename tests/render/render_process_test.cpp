// TarvikCefRender started as each kind of subprocess: its log lines and exit codes.
#include <QtTest>

#include "render_process_driver.h"

// Most tests let the process run to its end and compare the whole log byte by byte, so an
// additional, missing or reordered line fails as well as a wrong one.
class RenderProcessTest : public QObject {
  Q_OBJECT

 private:
  struct Outcome {
    int exit_code;
    QByteArray log;
    QByteArray output;
  };

  // Runs the program with the arguments and an empty standard input.
  static Outcome run(const QStringList& arguments) {
    // finish() closes standard input, so a process that reads it meets the end at once. The log is
    // taken only afterwards, when it is complete.
    RenderProcessDriver driver(arguments);
    int code = driver.finish();
    return {code, driver.log(), driver.standardOutput()};
  }

  // Log lines end in CR LF, unlike the plain newline on standard output: info("x") is
  // "[INFO]x\r\n".
  static QByteArray info(const char* text) { return QByteArray("[INFO]") + text + "\r\n"; }

 private slots:
  void noArgumentsIsUnrecognised() {
    Outcome outcome = run({});
    QCOMPARE(outcome.log,
             info("CefViewWing is launching....") + info("Parse process unknown, exit"));
    // Without a type there is no line about the process type, and the exit code is 1.
    QCOMPARE(outcome.exit_code, 1);
    QCOMPARE(outcome.output, QByteArray());
  }

  void zygoteIsNotRun() {
    Outcome outcome = run({"--type=zygote"});
    QCOMPARE(outcome.log, info("CefViewWing is launching....") +
                              info("process type parameter is: zygote") +
                              info("Parse process unknown, exit"));
    QCOMPARE(outcome.exit_code, 1);
  }

  void rendererWithoutBridgeName() {
    Outcome outcome = run({"--type=renderer"});
    // The bridge line is absent when no name was passed, and that is not an error.
    QCOMPARE(outcome.log, info("CefViewWing is launching....") +
                              info("process type parameter is: renderer") +
                              info("process returned with code: 0"));
    QCOMPARE(outcome.exit_code, 0);
  }

  void rendererWithBridgeName() {
    Outcome outcome = run({"--type=renderer", "--bridge-obj-name=webobj"});
    QCOMPARE(outcome.log,
             info("CefViewWing is launching....") + info("process type parameter is: renderer") +
                 info("bridge object name: webobj") + info("process returned with code: 0"));
    QCOMPARE(outcome.exit_code, 0);
  }

  // Only the renderer runs the engine host; the other kinds answer nothing on stdin.
  void otherKinds_data() {
    QTest::addColumn<QString>("type");
    // The type is compared with its case, so "Renderer" counts as one of the other kinds.
    QTest::newRow("case differs") << "Renderer";
    // A type that is given but empty still ends with 0, while a missing one ends with 1.
    QTest::newRow("empty") << "";
    QTest::newRow("gpu") << "gpu-process";
    QTest::newRow("utility") << "utility";
  }
  void otherKinds() {
    QFETCH(QString, type);
    // The bridge name is passed on purpose: the expected log has no line for it, as only the
    // renderer reports it.
    RenderProcessDriver driver({"--type=" + type, "--bridge-obj-name=webobj"});
    QVERIFY(driver.started());
    int code = driver.finish();
    QCOMPARE(code, 0);
    QCOMPARE(driver.log(), info("CefViewWing is launching....") +
                               ("[INFO]process type parameter is: " + type.toUtf8() + "\r\n") +
                               info("process returned with code: 0"));
    QCOMPARE(driver.standardOutput(), QByteArray());
  }

  // The log goes to standard error only; standard output is the engine host's.
  void rendererAnswersOnStandardOutputOnly() {
    RenderProcessDriver driver({"--type=renderer"});
    // The command itself prints nothing, so the only output is the answer to the driver's first
    // sync.
    QCOMPARE(driver.exchange({"browser-created 1"}), QStringList());
    QVERIFY(!driver.failed());
    QCOMPARE(driver.finish(), 0);
    QCOMPARE(driver.standardOutput(), QByteArray("sync 1\n"));
    QVERIFY(!driver.log().contains("sync"));
  }
};

QTEST_GUILESS_MAIN(RenderProcessTest)
#include "render_process_test.moc"
