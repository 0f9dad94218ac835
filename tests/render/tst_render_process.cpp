// TarvikCefRender started as each kind of subprocess: its log lines and exit codes.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtTest>
#include <vector>

#include "render_process_driver.h"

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
    RenderProcessDriver driver(arguments);
    int code = driver.finish();
    return {code, driver.log(), driver.standardOutput()};
  }

  static QByteArray info(const char* text) { return QByteArray("[INFO]") + text + "\r\n"; }

  // Runs the program with input on standard input and standard error (and standard output,
  // when asked) a pipe that nobody reads any more, as when the reader has gone. Gives the
  // exit code, or -(signal) when a signal ended it.
  static int runWithGoneReader(const QStringList& arguments,
                               const QByteArray& input,
                               bool output_gone) {
    QTemporaryFile in;
    if (!in.open() || in.write(input) != input.size() || !in.flush())
      return 1000;
    const QByteArray path = QFile::encodeName(in.fileName());
    int gone[2];
    if (pipe(gone) != 0)
      return 1001;
    close(gone[0]);  // the reader is gone before the program writes its first line

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, path.constData(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&files, gone[1], STDERR_FILENO);
    if (output_gone)
      posix_spawn_file_actions_adddup2(&files, gone[1], STDOUT_FILENO);
    else
      posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);  // as a process normally starts, whatever this test has
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    QByteArray program = QFile::encodeName(RenderProcessDriver::executable());
    std::vector<QByteArray> words{program};
    for (const QString& argument : arguments)
      words.push_back(argument.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& word : words)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, program.constData(), &files, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    close(gone[1]);
    if (spawned != 0)
      return 1002;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
      return 1003;
    if (WIFSIGNALED(status))
      return -WTERMSIG(status);
    return WEXITSTATUS(status);
  }

 private slots:
  void noArgumentsIsUnrecognised() {
    Outcome outcome = run({});
    QCOMPARE(outcome.log,
             info("CefViewWing is launching....") + info("Parse process unknown, exit"));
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
    QTest::newRow("case differs") << "Renderer";
    QTest::newRow("empty") << "";
    QTest::newRow("gpu") << "gpu-process";
    QTest::newRow("utility") << "utility";
  }
  void otherKinds() {
    QFETCH(QString, type);
    RenderProcessDriver driver({"--type=" + type, "--bridge-obj-name=webobj"});
    QVERIFY(driver.started());
    int code = driver.finish();
    QCOMPARE(code, 0);
    QCOMPARE(driver.log(), info("CefViewWing is launching....") +
                               ("[INFO]process type parameter is: " + type.toUtf8() + "\r\n") +
                               info("process returned with code: 0"));
    QCOMPARE(driver.standardOutput(), QByteArray());
  }

  // Logging never fails visibly: with nobody reading standard error (or the engine host's
  // standard output), every kind still ends with its own exit code.
  void exitCodesWhenTheReaderIsGone_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("outputGone");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("no arguments") << QStringList() << false << 1;
    QTest::newRow("zygote") << QStringList{"--type=zygote"} << false << 1;
    QTest::newRow("renderer") << QStringList{"--type=renderer", "--bridge-obj-name=webobj"} << false
                              << 0;
    QTest::newRow("renderer, output gone too")
        << QStringList{"--type=renderer", "--bridge-obj-name=webobj"} << true << 0;
    QTest::newRow("gpu") << QStringList{"--type=gpu-process"} << false << 0;
  }
  void exitCodesWhenTheReaderIsGone() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, outputGone);
    QFETCH(int, exitCode);
    // Commands that answer and send messages, and one that fails: every kind of line.
    const QByteArray input =
        "browser-created 1\ncontext-created 1 10\n"
        "eval 1 10 \"webobj.invokeMethod(1)\"\nnonsense\nsync 1\n";
    QCOMPARE(runWithGoneReader(arguments, input, outputGone), exitCode);
  }

  // The log goes to standard error only; standard output is the engine host's.
  void rendererAnswersOnStandardOutputOnly() {
    RenderProcessDriver driver({"--type=renderer"});
    QCOMPARE(driver.exchange({"browser-created 1"}), QStringList());
    QVERIFY(!driver.failed());
    QCOMPARE(driver.finish(), 0);
    QCOMPARE(driver.standardOutput(), QByteArray("sync 1\n"));
    QVERIFY(!driver.log().contains("sync"));
  }
};

QTEST_GUILESS_MAIN(RenderProcessTest)
#include "tst_render_process.moc"
