// The bridge object, its listeners, value conversion, focus reports, events and queries,
// exercised by real JavaScript in frames of a TarvikCefRender renderer process.
#include <QtTest>
#include <memory>

#include "render_process_driver.h"

namespace {

// Openings of protocol lines for browser 1, frame 10. A test appends the argument list straight
// after the trailing space, as in kInvoke + "[i:1]". kInvoke and kReport begin lines expected from
// the renderer, kTrigger begins a command sent to it; tests on other frames spell the whole line
// out.
const QString kInvoke = R"(message 1 10 "CefViewClientRender.InvokeMethod" )";
const QString kReport = R"(message 1 10 "CefViewClientRender.ReportJSResult" )";
const QString kTrigger = R"(message 1 10 "CefViewClientBrowser.TriggerEvent" )";

// A renderer with browser 1 and its main frame 10, the bridge object named "webobj".
std::unique_ptr<RenderProcessDriver> StartRenderer(const QStringList& extra = {}) {
  // The bridge name is given by a switch that differs from the default name, so a test can tell
  // the configured name from the built-in one.
  auto driver = std::make_unique<RenderProcessDriver>(
      QStringList{"--type=renderer", "--bridge-obj-name=webobj"});
  // The browser has to exist before a context can be created in it. The extra commands follow in
  // the same exchange, and its output is dropped here, so a setup command that prints something
  // does not disturb the later comparisons.
  QStringList commands{"browser-created 1", "context-created 1 10"};
  driver->exchange(commands + extra);
  return driver;
}

// A page script that reports its arguments through invokeMethod.
const char kReporter[] =
    "function reporter(tag) {"
    "  return function () {"
    "    webobj.invokeMethod.apply(null, [tag].concat([].slice.call(arguments)));"
    "  };"
    "}";

// VmRSS of the process, from /proc; 0 when it cannot be read.
qint64 residentKb(qint64 pid) {
  // The renderer is a separate process, so its memory is read from outside by process id.
  QFile status(QString("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly))
    return 0;
  // The file is read whole and then split, because files under /proc report a size of 0 and cannot
  // be walked by their length.
  for (const QByteArray& line : status.readAll().split('\n')) {
    // "VmRSS:" is 6 characters long. For "VmRSS:   51200 kB" the rest is trimmed to "51200 kB",
    // and its first word gives 51200.
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  }
  // No such line counts the same as an unreadable file, so a caller has to treat 0 as "not
  // measured".
  return 0;
}

}  // namespace

// Each test starts a renderer process of its own, so ids, listeners and the focus state begin
// afresh. eval runs a script in a frame and returns "ok " and the result as text, and adds the
// messages sent meanwhile to the list it is given; exchange sends raw commands and returns the
// output lines in order. Expected lists are compared whole, so an extra message fails a test as
// surely as a missing one.
class RenderBridgeTest : public QObject {
  Q_OBJECT

 private:
  // Ends the process and checks that it ended well: exit code 0 and no sanitizer report.
  static void finishClean(RenderProcessDriver& driver) {
    // The process is ended before its log is read, so that what it writes while shutting down,
    // such as a sanitizer's leak report, is looked at too.
    int code = driver.finish();
    QByteArray log = driver.log();
    // The log is checked before the exit code: a failure then prints the report itself and not
    // just a number. A failed check returns from this helper alone; the calling test is marked as
    // failed but runs on after the call.
    QVERIFY2(!log.contains("runtime error") && !log.contains("Sanitizer"), log.constData());
    QCOMPARE(code, 0);
    QVERIFY(!driver.failed());
  }

 private slots:
  void bridgeObjectAndFunctionsAreInstalled() {
    auto driver = StartRenderer();
    // The last entry is undefined because the switch replaces the default name "CefViewClient";
    // the object does not appear under both names.
    QCOMPARE(driver->eval(10,
                          "[typeof webobj, typeof webobj.invokeMethod, "
                          "typeof webobj.addEventListener, typeof webobj.removeEventListener, "
                          "typeof __report_js_result__, typeof CefViewQuery, "
                          "typeof CefViewQueryCancel, typeof CefViewClient].join()"),
             QString("ok object,function,function,function,function,function,function,undefined"));
    finishClean(*driver);
  }

  void defaultBridgeNameWithoutSwitch() {
    // StartRenderer is not used here because it passes the name switch, and its absence is what
    // this test needs.
    RenderProcessDriver driver({"--type=renderer"});
    driver.exchange({"browser-created 1", "context-created 1 10"});
    QCOMPARE(driver.eval(10,
                         "typeof CefViewClient + typeof CefViewClient.invokeMethod + "
                         "typeof webobj"),
             QString("ok objectfunctionundefined"));
    // The call's message comes before the result line, since it is sent while the script still
    // runs.
    QCOMPARE(driver.exchange({"eval 1 10 \"CefViewClient.invokeMethod(1)\""}),
             QStringList({kInvoke + "[i:1]", R"(result 10 ok "undefined")"}));
    finishClean(driver);
    // A missing switch is a normal start, so nothing about the name may be logged. The log is read
    // after the process has ended and is therefore complete.
    QVERIFY(!driver.log().contains("bridge object name"));
  }

  void pageCannotOverwriteDeleteOrEnumerate() {
    auto driver = StartRenderer();
    // In sloppy mode a write to a read-only property or a delete of a permanent one fails without
    // an exception, so the script reaches its last line and the types show that nothing changed.
    QCOMPARE(driver->eval(10,
                          "webobj = 1; window.webobj = 2; delete window.webobj;"
                          "webobj.invokeMethod = 3; delete webobj.addEventListener;"
                          "__report_js_result__ = 4; delete window.__report_js_result__;"
                          "[typeof webobj, typeof webobj.invokeMethod,"
                          " typeof webobj.addEventListener, typeof __report_js_result__].join()"),
             QString("ok object,function,function,function"));
    // The same kind of attempts in strict mode raise a TypeError each. The count of 4 shows that
    // the properties refuse the change, and do not accept it and restore the value later.
    QCOMPARE(driver->eval(10,
                          "(function () { 'use strict';"
                          "  var thrown = 0;"
                          "  try { window.webobj = 1; } catch (e) { thrown++; }"
                          "  try { delete window.webobj; } catch (e) { thrown++; }"
                          "  try { webobj.removeEventListener = 1; } catch (e) { thrown++; }"
                          "  try { delete webobj.invokeMethod; } catch (e) { thrown++; }"
                          "  return thrown; })()"),
             QString("ok 4"));
    // for-in and Object.keys skip non-enumerable properties, so indexOf gives -1 for the names on
    // the window. The bridge object itself has no enumerable properties either, hence 0 keys and
    // the JSON text {}.
    QCOMPARE(driver->eval(10,
                          "var names = []; for (var k in window) names.push(k);"
                          "[names.indexOf('webobj'), names.indexOf('__report_js_result__'),"
                          " Object.keys(window).indexOf('webobj'), Object.keys(webobj).length,"
                          " JSON.stringify(webobj)].join()"),
             QString("ok -1,-1,-1,0,{}"));
    // The attributes behind the two checks above, for the object on the window and for a function
    // on the object.
    QCOMPARE(driver->eval(10,
                          "var d = Object.getOwnPropertyDescriptor(window, 'webobj');"
                          "var f = Object.getOwnPropertyDescriptor(webobj, 'invokeMethod');"
                          "[d.writable, d.enumerable, d.configurable,"
                          " f.writable, f.enumerable, f.configurable].join()"),
             QString("ok false,false,false,false,false,false"));
    finishClean(*driver);
  }

  // Adding the same function under the same name again returns true, as the first time, but the
  // event then runs it once: the list holds a function at most once per name.
  void addEventListenerTwiceKeepsOneEntry() {
    auto driver = StartRenderer();
    QCOMPARE(driver->eval(10, QString(kReporter) + "var f = reporter('ran');"
                                                   "[webobj.addEventListener('ev', f), "
                                                   " webobj.addEventListener('ev', f)].join()"),
             QString("ok true,true"));
    QCOMPARE(driver->exchange({kTrigger + R"([s:"ev", i:7])"}),
             QStringList({kInvoke + "[s:\"ran\", i:7]", "consumed true"}));
    finishClean(*driver);
  }

  // The return value is false whether a listener was removed (f), was not registered (h) or the
  // name has no listeners ("never"). What was removed can be seen just by sending the events.
  void removeEventListenerIsFalseAndByName() {
    auto driver = StartRenderer();
    QCOMPARE(
        driver->eval(10, QString(kReporter) +
                             "var f = reporter('f'), g = reporter('g'), h = reporter('h');"
                             "webobj.addEventListener('a', f); webobj.addEventListener('b', f);"
                             "webobj.addEventListener('a', g);"
                             "[webobj.removeEventListener('a', f),"
                             " webobj.removeEventListener('a', h),"
                             " webobj.removeEventListener('never', f)].join()"),
        QString("ok false,false,false"));
    // f went from "a" only; g stays under "a".
    QCOMPARE(driver->exchange({kTrigger + R"([s:"a"])", kTrigger + R"([s:"b"])"}),
             QStringList(
                 {kInvoke + "[s:\"g\"]", "consumed true", kInvoke + "[s:\"f\"]", "consumed true"}));
    // Removing the last listener of "a" also returns false. The event after it is still consumed,
    // though nobody is left to run.
    QCOMPARE(driver->eval(10, "webobj.removeEventListener('a', g)"), QString("ok false"));
    QCOMPARE(driver->exchange({kTrigger + R"([s:"a"])"}), QStringList({"consumed true"}));
    finishClean(*driver);
  }

  void listenerArgumentChecks() {
    auto driver = StartRenderer();
    // Six faulty argument lists go through one method: none, one, three, a name that is not a
    // string, and two second arguments that are not functions. %1 takes the method name, so both
    // methods are held to the same checks.
    const QString checks =
        "var results = [];"
        "[[], ['x'], ['x', function () {}, 1], [1, function () {}], ['x', 'y'], ['x', {}]]"
        ".forEach(function (args) {"
        "  try { results.push(String(webobj.%1.apply(webobj, args))); }"
        "  catch (e) { results.push(e.name + ': ' + e.message); }"
        "});"
        "results.join('|')";
    // The count is checked before the types and argument 1 before argument 2, so one faulty call
    // gives one message. A number as the name is refused and not turned into text.
    const QString expected =
        "ok Error: Invalid arguments; expecting 2 arguments|"
        "Error: Invalid arguments; expecting 2 arguments|"
        "Error: Invalid arguments; expecting 2 arguments|"
        "Error: Invalid arguments; argument 1 must be a string|"
        "Error: Invalid arguments; argument 2 must be a function|"
        "Error: Invalid arguments; argument 2 must be a function";
    QCOMPARE(driver->eval(10, checks.arg("addEventListener")), expected);
    QCOMPARE(driver->eval(10, checks.arg("removeEventListener")), expected);
    // A failed call registers nothing.
    QCOMPARE(driver->exchange({kTrigger + R"([s:"x"])"}), QStringList({"consumed true"}));
    finishClean(*driver);
  }

  // eval appends to the list, so the messages of the four calls pile up in sent and are compared
  // together.
  void invokeMethodConvertsArguments() {
    auto driver = StartRenderer();
    QStringList sent;
    driver->eval(10, "webobj.invokeMethod('text', 5, {a: 1, list: [true, null]})", &sent);
    driver->eval(10, "webobj.invokeMethod()", &sent);
    // A whole number that fits in 32 bits goes out as i, so 1.0 becomes i:1. 2147483648 is one
    // above the largest such value and goes out as d, as does -0, whose sign an integer would
    // lose.
    driver->eval(10, "webobj.invokeMethod(1.0, -1, 1.5, 2147483648, 4294967296, -0, NaN)", &sent);
    // Values without a counterpart in a message become null, at the top level as well as inside
    // arrays and objects, so positions and keys are kept. A function is converted as an object and
    // arrives as {}.
    driver->eval(10,
                 "webobj.invokeMethod(undefined, null, new ArrayBuffer(4), function () {},"
                 " [new ArrayBuffer(1)], {b: 2, a: undefined})",
                 &sent);
    // The keys of the last object come out as a, b although the script wrote b first: the expected
    // text depends on that order, not on the script's.
    QCOMPARE(sent, QStringList({
                       kInvoke + R"([s:"text", i:5, {"a": i:1, "list": [true, null]}])",
                       kInvoke + "[]",
                       kInvoke + "[i:1, i:-1, d:1.5, d:2147483648, d:4294967296, d:-0, d:nan]",
                       kInvoke + R"([null, null, null, {}, [null], {"a": null, "b": i:2}])",
                   }));
    finishClean(*driver);
  }

  void reportJsResultChecksItsArguments() {
    auto driver = StartRenderer();
    QStringList sent;
    // The value of a try statement is that of its last expression, so eval returns the message of
    // the caught error.
    QCOMPARE(
        driver->eval(10, "try { __report_js_result__(1, 2, 3) } catch (e) { e.message }", &sent),
        QString("ok Invalid argument; expecting 2 argument"));
    // The string '1' is refused and not converted to a number, unlike in much of JavaScript.
    QCOMPARE(
        driver->eval(10, "try { __report_js_result__('1', 2) } catch (e) { e.message }", &sent),
        QString("ok Invalid argument; argument 1 must be a double"));
    QCOMPARE(driver->eval(10, "try { __report_js_result__(1) } catch (e) { e.message }", &sent),
             QString("ok Invalid argument; expecting 2 argument"));
    // A refused call sends no message; the three above left the list empty.
    QCOMPARE(sent, QStringList());
    // The first argument must be a number, but it travels like other numbers: 3 as i:3, 2.5 as
    // d:2.5 and 2147483648, too large for 32 bits, as d.
    driver->eval(10,
                 "__report_js_result__(3, 'done'); __report_js_result__(2.5, {x: [1]});"
                 "__report_js_result__(2147483648, undefined)",
                 &sent);
    QCOMPARE(sent,
             QStringList({kReport + R"([i:3, s:"done"])", kReport + R"([d:2.5, {"x": [i:1]}])",
                          kReport + "[d:2147483648, null]"}));
    finishClean(*driver);
  }

  void triggerEventConvertsArguments() {
    auto driver = StartRenderer();
    // The listener sends back what it sees, so one event checks the conversion in both directions.
    // The event name is not among its arguments, and this is the bridge object.
    driver->eval(10,
                 "webobj.addEventListener('ev', function (a, b, c) {"
                 "  webobj.invokeMethod(arguments.length, typeof a, Array.isArray(a.list),"
                 "    a.list.length, a.list[1], b === null, c, this === webobj,"
                 "    Object.keys(a).join());"
                 "});");
    // Three values follow the name, so arguments.length is 3. The binary value b:00ff reaches the
    // page as null, the null under "n" still counts as a key, and the surrogate pair comes back as
    // one emoji.
    QCOMPARE(driver->exchange({kTrigger + R"([s:"ev", {"list": [i:1, d:2.5, s:"x"], "n": null},)"
                                          R"( b:00ff, s:"\ud83d\ude00"])"}),
             QStringList({kInvoke + R"([i:3, s:"object", true, i:3, d:2.5, true, s:"😀", true,)"
                                    R"( s:"list,n"])",
                          "consumed true"}));
    // Each listener gets values of its own.
    driver->eval(10,
                 "webobj.addEventListener('own', function (o) { o.touched = 1; });"
                 "webobj.addEventListener('own', function (o) {"
                 "  webobj.invokeMethod('second', 'touched' in o); });");
    // The first listener writes a property into its object. Had both been given the same object,
    // the second would report true here.
    QCOMPARE(driver->exchange({kTrigger + R"([s:"own", {}])"}),
             QStringList({kInvoke + R"([s:"second", false])", "consumed true"}));
    finishClean(*driver);
  }

  void triggerEventWithoutArguments() {
    auto driver = StartRenderer();
    // With nothing after the name the listener gets no arguments at all, not even the name.
    driver->eval(10,
                 "webobj.addEventListener('bare', function () {"
                 "  webobj.invokeMethod('bare', arguments.length); });");
    QCOMPARE(driver->exchange({kTrigger + R"([s:"bare"])"}),
             QStringList({kInvoke + R"([s:"bare", i:0])", "consumed true"}));
    finishClean(*driver);
  }

  void malformedTriggerEventsAreLogged() {
    auto driver = StartRenderer();
    // The listener is registered under the text '1', so a number taken for a name would show up as
    // a "ran" message.
    driver->eval(10, "webobj.addEventListener('1', function () { webobj.invokeMethod('ran'); });");
    QCOMPARE(driver->exchange({kTrigger + "[i:1]"}), QStringList({"consumed true"}));
    // The log is not part of what exchange returns, so the line is waited for. The message counts
    // as consumed even though it was malformed.
    QVERIFY(
        driver->waitForLog("[ERROR]Invalid message arguments, invalid type for event name\r\n"));
    QCOMPARE(driver->exchange({kTrigger + "[]"}), QStringList({"consumed true"}));
    QVERIFY(driver->waitForLog("[ERROR]Invalid message arguments, event name is required\r\n"));
    finishClean(*driver);
  }

  void eventForFrameWithoutBridgeOrNameIsConsumed() {
    // Frame 99 is created and released again, so the host still knows the frame while its bridge
    // is gone.
    auto driver = StartRenderer({"context-created 1 99", "context-released 1 99"});
    // Three ways to find no listener: a frame without a bridge, a name nobody listens to, and a
    // message with neither browser nor frame. The message name alone decides that they are
    // consumed.
    QCOMPARE(driver->exchange({R"(message 1 99 "CefViewClientBrowser.TriggerEvent" [s:"ev"])",
                               kTrigger + R"([s:"nobody"])",
                               R"(message - - "CefViewClientBrowser.TriggerEvent" [s:"ev"])"}),
             QStringList({"consumed true", "consumed true", "consumed true"}));
    finishClean(*driver);
  }

  void otherMessagesAreNotConsumed() {
    auto driver = StartRenderer();
    // An unknown name is left to others. The cancel message is one that the renderer sends out, so
    // as an incoming message it is not consumed either.
    QCOMPARE(driver->exchange({R"(message 1 10 "CefViewClientBrowser.Other" [s:"ev"])",
                               R"(message 1 10 "CefViewQueryCancelMsg" [i:1, i:1])"}),
             QStringList({"consumed false", "consumed false"}));
    finishClean(*driver);
  }

  void throwingListenerDoesNotStopTheOthers() {
    auto driver = StartRenderer();
    // The throwing listener is added first, so the second can report only if the delivery goes on
    // after the exception.
    driver->eval(10, QString(kReporter) +
                         "webobj.addEventListener('ev', function () { throw new Error('boom'); });"
                         "webobj.addEventListener('ev', reporter('second'));");
    QCOMPARE(driver->exchange({kTrigger + R"([s:"ev"])"}),
             QStringList({kInvoke + R"([s:"second"])", "consumed true"}));
    finishClean(*driver);
  }

  void listenersMayChangeTheListDuringDelivery() {
    auto driver = StartRenderer();
    // The list starts as a, b, c. When a has run it is c, late, which is also the order the second
    // event shows.
    driver->eval(10, QString(kReporter) +
                         "var b = reporter('b'), c = reporter('c'), late = reporter('late');"
                         "webobj.addEventListener('ev', function a() {"
                         "  webobj.invokeMethod('a');"
                         "  webobj.removeEventListener('ev', a);"
                         "  webobj.removeEventListener('ev', b);"
                         "  webobj.addEventListener('ev', late);"
                         "});"
                         "webobj.addEventListener('ev', b); webobj.addEventListener('ev', c);");
    // b is removed before its turn; the listener added during the walk is reached in it.
    QCOMPARE(driver->exchange({kTrigger + R"([s:"ev"])"}),
             QStringList({kInvoke + R"([s:"a"])", kInvoke + R"([s:"c"])", kInvoke + R"([s:"late"])",
                          "consumed true"}));
    QCOMPARE(driver->exchange({kTrigger + R"([s:"ev"])"}),
             QStringList({kInvoke + R"([s:"c"])", kInvoke + R"([s:"late"])", "consumed true"}));
    finishClean(*driver);
  }

  // Listeners that change the list while an event is delivered: every delivery ends, each
  // listener runs at most once in it, and one added meanwhile runs when a listener that
  // was there at the start added it.
  void listenerEditsDuringDelivery_data() {
    QTest::addColumn<QString>("listeners");
    QTest::addColumn<QString>("afterFirst");   // runs after one event
    QTest::addColumn<QString>("afterSecond");  // and after a second one
    // QTest::newRow below fills the three columns. In the expected texts a name is followed by its
    // total runs so far, so "a1 b2" means that a ran once and b twice.
    QTest::newRow("remove self")
        << "function a() { count('a'); webobj.removeEventListener('ev', a); }"
           "function b() { count('b'); }"
           "webobj.addEventListener('ev', a); webobj.addEventListener('ev', b);"
        << "a1 b1"
        << "a1 b2";
    // b loses its place before its turn comes and never runs. In the second event a asks again to
    // remove it, which has no effect.
    QTest::newRow("remove a later one")
        << "function a() { count('a'); webobj.removeEventListener('ev', b); }"
           "function b() { count('b'); } function c() { count('c'); }"
           "webobj.addEventListener('ev', a); webobj.addEventListener('ev', b);"
           "webobj.addEventListener('ev', c);"
        << "a1 c1"
        << "a2 c2";
    // a puts itself back while it runs. It has had its turn in this delivery, so it waits for the
    // next event.
    QTest::newRow("re-add self")
        << "function a() { count('a');"
           "  webobj.removeEventListener('ev', a); webobj.addEventListener('ev', a); }"
           "function b() { count('b'); }"
           "webobj.addEventListener('ev', a); webobj.addEventListener('ev', b);"
        << "a1 b1"
        << "a2 b2";
    // A delivery that ran every re-added listener again would not end here; the 1000 rounds also
    // change the list many times under a single step of the walk.
    QTest::newRow("re-add self many times")
        << "function a() { count('a'); for (var i = 0; i < 1000; i++) {"
           "  webobj.removeEventListener('ev', a); webobj.addEventListener('ev', a); } }"
           "webobj.addEventListener('ev', a);"
        << "a1"
        << "a2";
    // n is added during the first event and runs in it. In the second event it is in the list
    // already, so adding it again makes no second entry and it runs once.
    QTest::newRow("add a new one")
        << "function a() { count('a'); webobj.addEventListener('ev', n); }"
           "function n() { count('n'); }"
           "webobj.addEventListener('ev', a);"
        << "a1 n1"
        << "a2 n2";
    // b is taken out and put back before its turn, and still runs once per event.
    QTest::newRow("remove and re-add a later one")
        << "function a() { count('a');"
           "  webobj.removeEventListener('ev', b); webobj.addEventListener('ev', b); }"
           "function b() { count('b'); } function c() { count('c'); }"
           "webobj.addEventListener('ev', a); webobj.addEventListener('ev', b);"
           "webobj.addEventListener('ev', c);"
        << "a1 b1 c1"
        << "a2 b2 c2";
    // Each run adds a fresh function that runs grow again: the first event reaches the
    // one that grow added, not the one that this latecomer added in turn.
    QTest::newRow("each run adds a fresh one")
        << "function grow() { count('grow');"
           "  webobj.addEventListener('ev', function () { grow(); }); }"
           "webobj.addEventListener('ev', grow);"
        << "grow2"
        << "grow8";
  }
  // Trace of the last row. First event: grow runs and adds f1, f1 runs and adds f2, and f2 waits,
  // which makes 2 runs. Second event: grow, f1 and f2 are there at the start and run, the three
  // functions they add run too, and what those add waits: 2 + 3 + 3 = 8.
  void listenerEditsDuringDelivery() {
    QFETCH(QString, listeners);
    QFETCH(QString, afterFirst);
    QFETCH(QString, afterSecond);
    auto driver = StartRenderer();
    // The runs are counted inside the page and not sent as messages, so the exchanges below give
    // just the consumed line. The names are sorted: the text shows how often a listener ran, not
    // in which order.
    driver->eval(10,
                 "var runs = {}; function count(n) { runs[n] = (runs[n] || 0) + 1; }"
                 "function runCounts() {"
                 "  return Object.keys(runs).sort().map(function (n) { return n + runs[n]; })"
                 "    .join(' '); }" +
                     listeners);
    QCOMPARE(driver->exchange({kTrigger + R"([s:"ev"])"}), QStringList({"consumed true"}));
    QCOMPARE(driver->eval(10, "runCounts()"), "ok " + afterFirst);
    QCOMPARE(driver->exchange({kTrigger + R"([s:"ev"])"}), QStringList({"consumed true"}));
    QCOMPARE(driver->eval(10, "runCounts()"), "ok " + afterSecond);
    finishClean(*driver);
  }

  // A listener that a child frame adds to its parent's bridge runs in the child's context:
  // a query it starts belongs to the child's context and goes out through the child.
  void listenerRunsInTheContextItWasAddedFrom() {
    // In this command 11 is the new frame and 10 its parent.
    auto driver = StartRenderer({"context-created 1 11 10"});
    driver->eval(11,
                 "parent.webobj.addEventListener('ev', function () {"
                 "  CefViewQuery({request: 'from the listener'});"
                 "  parent.webobj.invokeMethod(this === parent.webobj);"
                 "});");
    // The query leaves through frame 11 with i:2, the number of the second context created. The
    // call goes through frame 10, because the function belongs to the parent's bridge.
    QCOMPARE(
        driver->exchange({kTrigger + R"([s:"ev"])"}),
        QStringList({R"(message 1 11 "CefViewQueryMsg" [i:2, i:1, s:"from the listener", false])",
                     kInvoke + "[true]", "consumed true"}));
    finishClean(*driver);
  }

  void framesKeepSeparateBridges() {
    // Frame 20 gets no parent, so it is a top frame of its own beside frame 10.
    auto driver = StartRenderer({"context-created 1 20"});
    driver->eval(10, "webobj.addEventListener('ev', function () { webobj.invokeMethod('ten'); });");
    driver->eval(20,
                 "webobj.addEventListener('ev', function () { webobj.invokeMethod('twenty'); });");
    QCOMPARE(driver->eval(20, "parent === window && webobj !== undefined"), QString("ok true"));
    // The same event name is registered in both frames; an event for frame 20 must not reach the
    // listener in frame 10.
    QCOMPARE(driver->exchange({R"(message 1 20 "CefViewClientBrowser.TriggerEvent" [s:"ev"])"}),
             QStringList({R"(message 1 20 "CefViewClientRender.InvokeMethod" [s:"twenty"])",
                          "consumed true"}));
    // Releasing frame 10 leaves frame 20 working; an event for 10 finds no bridge.
    QCOMPARE(
        driver->exchange({"context-released 1 10", kTrigger + R"([s:"ev"])",
                          R"(message 1 20 "CefViewClientBrowser.TriggerEvent" [s:"ev"])",
                          "eval 1 20 \"webobj.invokeMethod(20)\""}),
        QStringList({"consumed true",
                     R"(message 1 20 "CefViewClientRender.InvokeMethod" [s:"twenty"])",
                     "consumed true", R"(message 1 20 "CefViewClientRender.InvokeMethod" [i:20])",
                     R"(result 20 ok "undefined")"}));
    // A new context for frame 10 gets a new bridge.
    QCOMPARE(driver->exchange({"context-created 1 10", "eval 1 10 \"webobj.invokeMethod(10)\""}),
             QStringList({kInvoke + "[i:10]", R"(result 10 ok "undefined")"}));
    finishClean(*driver);
  }

  void frameIdsAreSixtyFourBits() {
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: passed through one, it would come
    // out as ...992 and the answer would name another frame. The negative id checks that the sign
    // is kept.
    auto driver = StartRenderer({"context-created 1 9007199254740993", "context-created 1 -7"});
    QCOMPARE(
        driver->exchange({"eval 1 9007199254740993 \"webobj.invokeMethod('far')\"",
                          "eval 1 -7 \"webobj.invokeMethod('negative')\""}),
        QStringList({R"(message 1 9007199254740993 "CefViewClientRender.InvokeMethod" [s:"far"])",
                     R"(result 9007199254740993 ok "undefined")",
                     R"(message 1 -7 "CefViewClientRender.InvokeMethod" [s:"negative"])",
                     R"(result -7 ok "undefined")"}));
    finishClean(*driver);
  }

  void contextCreatedAgainKeepsTheFirstBridge() {
    // StartRenderer has created a context for frame 10 already, and no release comes between the
    // two.
    auto driver = StartRenderer({"context-created 1 10"});
    // In the newer context the query functions exist but the bridge object does not. A frame gets
    // a new bridge only after its old context was released, as framesKeepSeparateBridges shows.
    QCOMPARE(driver->eval(10, "typeof webobj + ' ' + typeof CefViewQuery"),
             QString("ok undefined function"));
    finishClean(*driver);
  }

  // A function kept by another frame outlives its bridge: calling it then does nothing.
  void bridgeFunctionOutlivingItsBridgeDoesNothing() {
    auto driver = StartRenderer({"context-created 1 11 10"});
    // The variables live in frame 11, so the three functions stay reachable after frame 10's
    // context has gone.
    driver->eval(11,
                 "var invoke = parent.webobj.invokeMethod;"
                 "var add = parent.webobj.addEventListener;"
                 "var report = parent.__report_js_result__;");
    QStringList sent;
    QCOMPARE(driver->eval(11, "invoke('before')", &sent), QString("ok undefined"));
    QCOMPARE(sent, QStringList({kInvoke + R"([s:"before"])"}));
    sent.clear();
    driver->exchange({"context-released 1 10"});
    // add() without arguments throws while the bridge lives, but returns undefined here: whether
    // the bridge is still there is looked at before the arguments are.
    QCOMPARE(driver->eval(11,
                          "[String(invoke('after')), String(add('ev', function () {})),"
                          " String(report(1, 2)), String(add())].join()",
                          &sent),
             QString("ok undefined,undefined,undefined,undefined"));
    QCOMPARE(sent, QStringList());
    finishClean(*driver);
  }

  void cyclicAndDeepValuesAreCut() {
    auto driver = StartRenderer();
    QStringList sent;
    // A value that contains itself is cut to null where it comes round again. This concerns
    // cycles, not repeats: a is also converted in full a second time, inside the third argument.
    driver->eval(10,
                 "var a = {x: 1}; a.self = a; var b = [1]; b.push(b);"
                 "webobj.invokeMethod(a, b, {inner: a});"
                 "__report_js_result__(1, a);",
                 &sent);
    QCOMPARE(sent, QStringList({kInvoke + R"([{"self": null, "x": i:1}, [i:1, null],)"
                                          R"( {"inner": {"self": null, "x": i:1}}])",
                                kReport + R"([i:1, {"self": null, "x": i:1}])"}));
    // 100 levels arrive whole; 100000 levels are cut and do not crash the renderer.
    sent.clear();
    // The nested arrays are built in a loop, from the inside out, so making 100000 levels needs no
    // recursion in the page. The second call sends a message as well, so the cut value replaces
    // the deep part and does not stop the report.
    driver->eval(10,
                 "function nest(n) { var o = 0; for (var i = 0; i < n; i++) o = [o]; return o; }"
                 "webobj.invokeMethod(nest(100)); __report_js_result__(2, nest(100000));",
                 &sent);
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent[0],
             kInvoke + "[" + QString("[").repeated(100) + "i:0" + QString("]").repeated(100) + "]");
    // The text is checked at both ends. Levels 0 to 128 are 129 arrays, so 129 brackets open
    // before the null; after it those 129 close, plus the one of the argument list, which makes
    // 130.
    QVERIFY(sent[1].startsWith(kReport + "[i:2, [[["));
    // Levels 0 to kMaxConversionDepth (128) are kept, the next one is null.
    QVERIFY(sent[1].endsWith(QString("[").repeated(129) + "null" + QString("]").repeated(130)));
    finishClean(*driver);
  }

  void focusReportsEachChangeOncePerProcess() {
    auto driver = StartRenderer({"browser-created 2", "context-created 2 30"});
    const QString focused = R"(message %1 %2 "CefViewClientRender.FocusedNodeChanged" [%3])";
    // One flag, starting as not editable, serves the whole process, and a message goes out when it
    // changes. The first "plain" is therefore silent, and so is browser 2's first "editable",
    // because the flag is true from frame 10 already. "none" counts as not editable. The message
    // names the frame whose report changed the flag.
    QCOMPARE(
        driver->exchange({"focus 1 10 plain", "focus 1 10 editable", "focus 1 10 editable",
                          "focus 2 30 editable", "focus 1 10 none", "focus 1 10 plain",
                          "focus 2 30 editable", "focus 2 30 plain"}),
        QStringList({focused.arg(1).arg(10).arg("true"), focused.arg(1).arg(10).arg("false"),
                     focused.arg(2).arg(30).arg("true"), focused.arg(2).arg(30).arg("false")}));
    finishClean(*driver);
  }

  void queryIsAnsweredWithSuccessOrFailure() {
    auto driver = StartRenderer();
    // The callbacks add the request text, so the messages show which query was answered and which
    // of the two callbacks ran.
    driver->eval(10,
                 "function ask(request, persistent) {"
                 "  return CefViewQuery({request: request, persistent: persistent,"
                 "    onSuccess: function (r) { webobj.invokeMethod('success', request, r); },"
                 "    onFailure: function (c, m) { webobj.invokeMethod('failure', request, c, m); }"
                 "  });"
                 "}");
    QStringList sent;
    QCOMPARE(driver->eval(10, "ask('one', false)", &sent), QString("ok 1"));
    QCOMPARE(driver->eval(10, "ask('two', false)", &sent), QString("ok 2"));
    QCOMPARE(driver->eval(10, "ask('three', true)", &sent), QString("ok 3"));
    // The arguments are the number of the context, the number of the query, the request and the
    // persistent flag. CefViewQuery returned the same query number to the page.
    QCOMPARE(sent, QStringList({R"(message 1 10 "CefViewQueryMsg" [i:1, i:1, s:"one", false])",
                                R"(message 1 10 "CefViewQueryMsg" [i:1, i:2, s:"two", false])",
                                R"(message 1 10 "CefViewQueryMsg" [i:1, i:3, s:"three", true])"}));
    // Answers use the same message name as the queries. After the two numbers comes true with a
    // response, or false with a code and a text.
    const QString answer = R"(message 1 10 "CefViewQueryMsg" )";
    // A plain query is forgotten at its first answer, so "again" reaches no callback. The
    // persistent query 3 takes "a" and "b" and ends with its failure, after which "late" finds
    // nothing. Answers without a taker are consumed all the same.
    QCOMPARE(
        driver->exchange(
            {answer + R"([i:1, i:1, true, s:"yes"])", answer + R"([i:1, i:1, true, s:"again"])",
             answer + R"([i:1, i:2, false, i:-5, s:"no"])", answer + R"([i:1, i:3, true, s:"a"])",
             answer + R"([i:1, i:3, true, s:"b"])", answer + R"([i:1, i:3, false, i:1, s:"end"])",
             answer + R"([i:1, i:3, true, s:"late"])"}),
        QStringList({kInvoke + R"([s:"success", s:"one", s:"yes"])", "consumed true",
                     "consumed true", kInvoke + R"([s:"failure", s:"two", i:-5, s:"no"])",
                     "consumed true", kInvoke + R"([s:"success", s:"three", s:"a"])",
                     "consumed true", kInvoke + R"([s:"success", s:"three", s:"b"])",
                     "consumed true", kInvoke + R"([s:"failure", s:"three", i:1, s:"end"])",
                     "consumed true", "consumed true"}));
    finishClean(*driver);
  }

  void queryArgumentsAndCancel() {
    auto driver = StartRenderer();
    // In turn: no argument, not an object, no request, a request that is not a string, a callback
    // that is not a function, and a persistent value that is not a boolean. Each throws.
    QCOMPARE(driver->eval(10,
                          "var e = []; [[], [1], [{}], [{request: 1}],"
                          " [{request: 'x', onSuccess: 1}], [{request: 'x', persistent: 1}]]"
                          ".forEach(function (a) {"
                          "  try { CefViewQuery.apply(null, a); } catch (x) { e.push(x.message); }"
                          "}); e.length"),
             QString("ok 6"));
    QStringList sent;
    // The query gets number 1, so the six refused calls used up none. The second cancel returns
    // false because the first has removed the query, and it sends no message.
    QCOMPARE(driver->eval(10,
                          "var id = CefViewQuery({request: 'q', persistent: true});"
                          "[CefViewQueryCancel(id), CefViewQueryCancel(id)].join()",
                          &sent),
             QString("ok true,false"));
    QCOMPARE(sent, QStringList({R"(message 1 10 "CefViewQueryMsg" [i:1, i:1, s:"q", true])",
                                R"(message 1 10 "CefViewQueryCancelMsg" [i:1, i:1])"}));
    // Queries still pending when their context goes are cancelled together.
    sent.clear();
    driver->eval(10, "CefViewQuery({request: 'left'})", &sent);
    // The -1 in place of a query number stands for all pending queries of the context, so one
    // message is enough however many there are.
    QCOMPARE(driver->exchange({"context-released 1 10"}),
             QStringList({R"(message 1 10 "CefViewQueryCancelMsg" [i:1, i:-1])"}));
    finishClean(*driver);
  }

  // A name that the window refuses, or the result function's own name: neither the bridge
  // object nor the result function is installed; the query functions still are.
  void bridgeThatCannotBeInstalledIsLogged_data() {
    QTest::addColumn<QString>("name");
    // window and top are properties that a page's global object does not let anyone redefine, so
    // the bridge cannot take their place.
    QTest::newRow("window") << "window";
    QTest::newRow("top") << "top";
    QTest::newRow("result function") << "__report_js_result__";
  }
  void bridgeThatCannotBeInstalledIsLogged() {
    QFETCH(QString, name);
    RenderProcessDriver driver({"--type=renderer", "--bridge-obj-name=" + name});
    driver.exchange({"browser-created 1", "context-created 1 10"});
    QVERIFY(driver.waitForLog("[ERROR]Failed to create the client object\r\n"));
    // getOwnPropertyNames also lists non-enumerable properties, so -1 rules out a result function
    // left behind by a half-finished installation. window === self shows that the window's own
    // property is intact.
    QCOMPARE(driver.eval(10,
                         "[window === self, typeof __report_js_result__, typeof CefViewQuery,"
                         " Object.getOwnPropertyNames(window).indexOf('__report_js_result__')]"
                         ".join()"),
             QString("ok true,undefined,function,-1"));
    finishClean(driver);
  }

  // Commands that the engine host cannot carry out: one error line each, and nothing changes.
  void hostRefusesFaultyCommands_data() {
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("check");            // a command run afterwards
    QTest::addColumn<QStringList>("checkOutput");  // what it gives
    // The delimiter c is needed because the script contains a parenthesis followed by a quote,
    // which would end a plain raw string early.
    const QString invoke10 = R"c(eval 1 10 "webobj.invokeMethod(10)")c";
    const QStringList invoked10{kInvoke + "[i:10]", R"(result 10 ok "undefined")"};
    // 4294967297 is 2^32 + 1. Cut to 32 bits it would be 1, and the script would run in browser 1.
    QTest::newRow("browser id above 32 bits")
        << QStringList() << R"c(eval 4294967297 10 "webobj.invokeMethod(1)")c"
        << "browser id out of range: 4294967297" << invoke10 << invoked10;
    QTest::newRow("new browser id above 32 bits")
        << QStringList() << "browser-created 4294967297"
        << "browser id out of range: 4294967297"
        << "browser-created 1" << QStringList{R"(error "browser exists already")"};
    // x is still undefined afterwards, so the script before the surplus text did not run either.
    QTest::newRow("eval with text after the script")
        << QStringList() << R"c(eval 1 10 "x = 1" "webobj.invokeMethod(2)")c"
        << R"c(unexpected text after the command: "webobj.invokeMethod(2)")c"
        << R"(eval 1 10 "typeof x")" << QStringList{R"(result 10 ok "undefined")"};
    // The check asks for a child of frame 99. The error it gets shows that the refused command did
    // not create the frame on the way; two of the rows below use the same check.
    QTest::newRow("eval in an unknown frame")
        << QStringList() << R"(eval 1 99 "1")"
        << "unknown frame 99"
        << "context-created 1 98 99" << QStringList{R"(error "unknown parent frame 99")"};
    QTest::newRow("message to an unknown frame")
        << QStringList() << R"(message 1 99 "CefViewClientBrowser.TriggerEvent" [s:"ev"])"
        << "unknown frame 99"
        << "context-created 1 98 99" << QStringList{R"(error "unknown parent frame 99")"};
    // The report of true in the check shows that the refused command left the process-wide focus
    // flag alone. Had it set the flag, frame 10 would have nothing to report.
    QTest::newRow("focus in an unknown frame")
        << QStringList() << "focus 1 99 editable"
        << "unknown frame 99"
        << "focus 1 10 editable"
        << QStringList{R"(message 1 10 "CefViewClientRender.FocusedNodeChanged" [true])"};
    QTest::newRow("context released in an unknown frame")
        << QStringList() << "context-released 1 99"
        << "unknown frame 99"
        << "context-created 1 98 99" << QStringList{R"(error "unknown parent frame 99")"};
    QTest::newRow("a frame as its own parent")
        << QStringList() << "context-created 1 11 11"
        << "a frame cannot be its own parent"
        << R"(eval 1 11 "1")" << QStringList{R"(error "unknown frame 11")"};
    // Frame 10 still has its bridge object, so no second context was made:
    // contextCreatedAgainKeepsTheFirstBridge shows that webobj would be undefined in one.
    QTest::newRow("an existing frame as its own parent")
        << QStringList() << "context-created 1 10 10"
        << "a frame cannot be its own parent"
        << R"(eval 1 10 "typeof webobj")" << QStringList{R"(result 10 ok "object")"};
    // Frame 20 was created without a parent, and it is still its own parent after the refusal.
    QTest::newRow("an existing frame under another parent")
        << QStringList{"context-created 1 20"} << "context-created 1 20 10"
        << "frame 20 has another parent"
        << R"(eval 1 20 "parent === window")" << QStringList{R"(result 20 ok "true")"};
    // Browser 1 exists already, but the surplus text is what gets reported, so the form of the
    // command is checked before its effect.
    QTest::newRow("browser created twice")
        << QStringList() << "browser-created 1 2"
        << "unexpected text after the command: 2" << invoke10 << invoked10;
  }
  void hostRefusesFaultyCommands() {
    QFETCH(QStringList, setup);
    QFETCH(QString, command);
    QFETCH(QString, error);
    QFETCH(QString, check);
    QFETCH(QStringList, checkOutput);
    auto driver = StartRenderer(setup);
    // The comparison is with the whole output, so the command must give this one line and nothing
    // else. quote puts the text in the form that the host prints, which matters for the row whose
    // error contains quotes.
    QCOMPARE(driver->exchange({command}),
             QStringList{"error " + RenderProcessDriver::quote(error)});
    QCOMPARE(driver->exchange({check}), checkOutput);
    finishClean(*driver);
  }

  // Closing a browser releases child frames before their parents, whatever their ids: the
  // router cancels the pending queries of each context as it goes.
  void childContextsAreReleasedBeforeTheirParents() {
    // A chain in which the ids fall with depth: 5 is a child of 10 and 3 a child of 5. Releasing
    // the highest id first, or in order of creation, would begin with frame 10, the outermost.
    auto driver = StartRenderer({"context-created 1 5 10", "context-created 1 3 5"});
    for (int frame : {10, 5, 3})
      driver->eval(frame, "CefViewQuery({request: 'pending'})");
    // The first number in each line is that of the context, given in order of creation: 1 for
    // frame 10, 2 for frame 5, 3 for frame 3. The frames are released from the innermost outwards.
    QCOMPARE(driver->exchange({"browser-destroyed 1"}),
             QStringList({R"(message 1 3 "CefViewQueryCancelMsg" [i:3, i:-1])",
                          R"(message 1 5 "CefViewQueryCancelMsg" [i:2, i:-1])",
                          R"(message 1 10 "CefViewQueryCancelMsg" [i:1, i:-1])"}));
    finishClean(*driver);
  }

  // Frames that come and go, with listeners on their own and their parent's bridge, queries
  // and calls: after the first thousand the renderer's memory stays where it was.
  void memoryStaysFlatOverContextCycles() {
    // The sanitizer build keeps freed memory in quarantine: it runs the cycles for what the
    // sanitizers find, fewer of them, and measures nothing.
    const bool sanitized = RenderProcessDriver::executable().endsWith("_asan");
    auto driver = StartRenderer();
    // Each cycle ties the child's context down in several ways: a listener on its own bridge, one
    // on the parent's bridge, which lives on through all cycles, and a query that is never
    // answered. If any of them were kept after the release, the array and its context would stay
    // in memory with it.
    const QString script = RenderProcessDriver::quote(
        "var big = []; for (var i = 0; i < 200; i++) big.push({i: i, s: 'x' + i});"
        "webobj.addEventListener('ev', function () { return big; });"
        "parent.webobj.addEventListener('ev', function () { return big.length; });"
        "CefViewQuery({request: 'r', onSuccess: function () { return big; }});"
        "webobj.invokeMethod(big.length)");
    // The event goes to frame 10, so it runs the listener that the child added to its parent's
    // bridge, while the child still exists.
    QStringList cycle{"context-created 1 11 10", "eval 1 11 " + script, kTrigger + R"([s:"ev"])",
                      "context-released 1 11"};
    QStringList hundred;
    for (int i = 0; i < 100; ++i)
      hundred += cycle;
    qint64 afterThousand = 0;
    // 120 rounds of 100 cycles, or 10 rounds in the sanitizer build. Sending 100 cycles at once
    // saves round trips between the processes.
    for (int done = 100; done <= (sanitized ? 1000 : 12000); done += 100) {
      QVERIFY(!driver->exchange(hundred).isEmpty());
      // The first 1000 cycles let the heap and the caches grow to their working size; growth is
      // measured from there.
      if (done == 1000)
        afterThousand = residentKb(driver->processId());
    }
    if (sanitized)
      return finishClean(*driver);
    qint64 atEnd = residentKb(driver->processId());
    qInfo("resident: %lld kB after 1000 cycles, %lld kB after 12000", afterThousand, atEnd);
    // residentKb returns 0 when it cannot read the value. Without this check, two failed readings
    // would differ by 0 and pass as flat memory.
    QVERIFY(afterThousand > 0);
    // The values are in kB, so the limit is 16 MB for the 11000 cycles between the readings, about
    // 1.5 kB per cycle. That leaves room for noise in the heap but not for a context kept in each
    // cycle.
    QVERIFY2(atEnd - afterThousand < 16 * 1024, qPrintable(QString::number(atEnd - afterThousand)));
    finishClean(*driver);
  }
};

// The test drives another process and shows nothing itself, so a main without a GUI application is
// enough. The include after it is needed because a class with Q_OBJECT is defined in this .cpp and
// not in a header.
QTEST_GUILESS_MAIN(RenderBridgeTest)
#include "tst_render_bridge.moc"
