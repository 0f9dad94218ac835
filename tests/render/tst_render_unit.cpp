// The engine layer and the program's parts, in process: log lines, command line, value
// trees, the host's value format, script values, the conversions and their guard, the
// listener registry, the trigger event reader and the renderer application's fan-out.
#include <fcntl.h>
#include <unistd.h>

#include <QtTest>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bridge_hook.h"
#include "cef_command_line.h"
#include "cef_engine_host.h"
#include "cef_v8.h"
#include "frame_bridge.h"
#include "log.h"
#include "process_kind.h"
#include "process_messages.h"
#include "renderer_app.h"
#include "value_conversion.h"

namespace {

// What the function writes to standard error.
QByteArray CaptureStandardError(const std::function<void()>& write) {
  int fds[2];
  if (pipe(fds) != 0)
    return "pipe failed";
  // A second descriptor for the real standard error, kept so that it can be put back once the
  // function has run.
  int saved = dup(STDERR_FILENO);
  dup2(fds[1], STDERR_FILENO);
  // From here descriptor 2 is the one write end left open. Putting the saved descriptor back over
  // it therefore closes the pipe for writing, and the read loop below gets its end of file. With
  // this copy still open, read would wait for ever.
  close(fds[1]);
  // Nothing reads the pipe until the function has returned, so what it writes must fit in the
  // pipe's buffer. A longer text would block the writer, and the test with it.
  write();
  dup2(saved, STDERR_FILENO);
  close(saved);
  QByteArray captured;
  char buffer[4096];
  ssize_t n;
  // Standard error is already restored here, so a failure reported from now on shows up in the
  // usual place. The loop ends on 0, the end of the pipe, or on a negative error result.
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
    captured.append(buffer, static_cast<int>(n));
  close(fds[0]);
  return captured;
}

// Builds a command line from the arguments alone. The vector is taken by value, so adding the
// program name in front leaves the caller's list as it was, and an empty list gives a command line
// with just the program.
CefRefPtr<CefCommandLine> CommandLine(std::vector<const char*> argv) {
  argv.insert(argv.begin(), "TarvikCefRender");
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  command_line->InitFromArgv(static_cast<int>(argv.size()), argv.data());
  return command_line;
}

// Keeps the script context of each frame that the host creates.
class ContextKeeper : public CefRenderProcessHandler {
 public:
  void OnContextCreated(CefRefPtr<CefBrowser>,
                        CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override {
    // Keyed by frame, so a new context for the same frame replaces the one held before.
    contexts[frame->GetIdentifier()] = context;
  }
  void OnContextReleased(CefRefPtr<CefBrowser>,
                         CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context>) override {
    // Dropping the entry gives up the keeper's reference, so a released context is not kept alive
    // from here.
    contexts.erase(frame->GetIdentifier());
  }
  std::map<int64_t, CefRefPtr<CefV8Context>> contexts;

 private:
  IMPLEMENT_REFCOUNTING(ContextKeeper);
};

// An engine host in this process with frames 1 and 2 of browser 1, each with a context.
struct Engine {
  // The order of the members matters: the host is built from the keeper and writes into output, so
  // both are declared before it. Members are destroyed in reverse order, so the host also goes
  // first, while the vector its callback fills still exists.
  CefRefPtr<ContextKeeper> keeper = new ContextKeeper();
  std::vector<std::string> output;
  // The callback holds this, so an Engine has to stay where it was built. A copied or moved one
  // would go on writing into the old object's output.
  CefEngineHost host{keeper, [this](const std::string& line) { output.push_back(line); }};

  // Brings the host to the state the tests start from. The last number of the third command makes
  // frame 1 the parent of frame 2, which lets a script in frame 2 reach frame 1's globals through
  // parent.
  Engine() {
    host.Start();
    host.HandleLine("browser-created 1");
    host.HandleLine("context-created 1 1");
    host.HandleLine("context-created 1 2 1");
  }
  // Looking up a frame without a context adds a null entry to the map and returns null, so eval
  // needs a frame that has one.
  CefRefPtr<CefV8Context> context(int64_t frame) { return keeper->contexts[frame]; }

  // Runs code in the frame's context; none when it throws.
  CefRefPtr<CefV8Value> eval(const std::string& code, int64_t frame = 1) {
    CefRefPtr<CefV8Value> result;
    CefRefPtr<CefV8Exception> exception;
    // The result of Eval and the exception are dropped, so a script that throws shows up just as a
    // null result. Globals stay in the frame's context between calls: a var declared by one eval
    // can be read by the next one in the same frame.
    context(frame)->Eval(code, "test", 1, result, exception);
    return result;
  }
};

// Records its calls; "throw" as first argument makes it set an exception, "skip" makes
// it report the call as not handled.
class RecordingHandler : public CefV8Handler {
 public:
  // Called by the engine when a script calls a function bound to this handler. The call is
  // recorded before the first argument is looked at, so calls that throw or are skipped are
  // recorded as well. The four vectors grow together: the same index in each belongs to the same
  // call.
  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override {
    names.push_back(name.ToString());
    receivers.push_back(object);
    // Taken during the call, because the current context is a matter of who is calling and is gone
    // afterwards.
    current.push_back(CefV8Context::GetCurrentContext());
    counts.push_back(arguments.size());
    std::string first = arguments.empty() ? "" : arguments[0]->GetStringValue().ToString();
    if (first == "throw") {
      // An exception text together with a true result reaches the script as a thrown Error with
      // this message.
      exception = "thrown from C++";
      return true;
    }
    // False leaves retval unset, and the script sees undefined.
    if (first == "skip")
      return false;
    // The number of arguments is the answer, so a test can see from the script's side that they
    // all arrived: probe(1, 'a', null) gives 3.
    retval = CefV8Value::CreateInt(static_cast<int>(arguments.size()));
    return true;
  }
  std::vector<std::string> names;
  std::vector<CefRefPtr<CefV8Value>> receivers;
  std::vector<CefRefPtr<CefV8Context>> current;
  std::vector<size_t> counts;

 private:
  IMPLEMENT_REFCOUNTING(RecordingHandler);
};

// Counts the values of a tree.
size_t CountValues(const CefRefPtr<CefValue>& value) {
  // The value itself counts as one, and lists and dictionaries add what they hold: [1, [2]] gives
  // 4, two lists and two numbers. Keys are not counted.
  size_t count = 1;
  if (value->GetType() == VTYPE_LIST) {
    CefRefPtr<CefListValue> list = value->GetList();
    for (size_t i = 0; i < list->GetSize(); ++i)
      count += CountValues(list->GetValue(i));
  } else if (value->GetType() == VTYPE_DICTIONARY) {
    CefDictionaryValue::KeyList keys;
    value->GetDictionary()->GetKeys(keys);
    for (const auto& key : keys)
      count += CountValues(value->GetDictionary()->GetValue(key));
  }
  return count;
}

// Records which hooks saw which notifications.
class TestHook : public RenderHook {
 public:
  // The hook borrows the calls vector, which has to outlive it. Several hooks share one vector, so
  // it shows the order of calls across them. consume is the answer to a process message, load
  // decides whether a load handler is offered.
  TestHook(std::string name, std::vector<std::string>* calls, bool consume, bool load)
      : name_(std::move(name)), calls_(calls), consume_(consume), load_(load) {}
  void OnWebKitInitialized(CefRefPtr<RendererApp>) override { calls_->push_back(name_ + ":init"); }
  CefRefPtr<CefLoadHandler> GetLoadHandler(CefRefPtr<RendererApp>) override {
    // Recorded before the answer is chosen, so a hook that was asked and had no load handler can
    // be told from one that was never asked.
    calls_->push_back(name_ + ":load");
    return load_ ? handler_ : nullptr;
  }
  bool OnProcessMessageReceived(CefRefPtr<RendererApp>,
                                CefRefPtr<CefBrowser>,
                                CefRefPtr<CefFrame>,
                                CefProcessId,
                                CefRefPtr<CefProcessMessage>) override {
    calls_->push_back(name_ + ":message");
    return consume_;
  }
  class Load : public CefLoadHandler {
    IMPLEMENT_REFCOUNTING(Load);
  };
  // Made once with the hook, so repeated requests get the same handler. Its class overrides
  // nothing, as the tests look at whether there is a handler and not at what it does.
  CefRefPtr<CefLoadHandler> handler_ = new Load();

 private:
  std::string name_;
  std::vector<std::string>* calls_;
  bool consume_;
  bool load_;
  IMPLEMENT_REFCOUNTING(TestHook);
};

}  // namespace

// QtTest runs each private slot as a test of its own. Tests that need scripts build their own
// Engine, so globals and listeners from one test do not reach the next. A failed QCOMPARE or
// QVERIFY returns from the slot at once, and the checks after it are not run.
class RenderUnitTest : public QObject {
  Q_OBJECT

 private slots:
  // --- log -----------------------------------------------------------------------------

  void logLinesHavePrefixMessageAndLineEnd() {
    // One capture around four calls checks the order of the lines too, and that nothing is written
    // between them.
    QByteArray captured = CaptureStandardError([] {
      LogDebug("d %d", 1);
      LogInfo("i %s", "two");
      LogError("e");
      LogFatal("f %c", 'x');
    });
    QCOMPARE(captured, QByteArray("[DEBUG]d 1\r\n[INFO]i two\r\n[ERROR]e\r\n[FATAL]f x\r\n"));
  }

  void longMessagesAreCut() {
    // The marks sit on either side of the cut. 4095 characters of a message are kept, so index
    // 4094, the 'b', is the last one written, and the 'c' at 4095 is dropped with the rest. The
    // prefix and the line end come on top of the 4095, so a cut line still ends properly.
    std::string message(5000, 'a');
    message[4094] = 'b';
    message[4095] = 'c';
    QByteArray captured = CaptureStandardError([&] { LogInfo("%s", message.c_str()); });
    QCOMPARE(captured, "[INFO]" + QByteArray(4094, 'a') + "b\r\n");
    // The longest message that passes whole: 4095 characters, with nothing cut off.
    std::string exact(4095, 'z');
    captured = CaptureStandardError([&] { LogError("%s", exact.c_str()); });
    QCOMPARE(captured, "[ERROR]" + QByteArray(4095, 'z') + "\r\n");
  }

  // --- command line and process kind --------------------------------------------------

  void commandLineSwitches() {
    // A plain argument does not end the switches, since --empty= after it is still read as one. A
    // bare -- does: what follows is an argument even with dashes in front, and the -- itself is
    // not listed. One dash works like two.
    CefRefPtr<CefCommandLine> line = CommandLine(
        {"--type=renderer", "--flag", "-single=1", "plain", "--empty=", "--", "--not-a-switch"});
    QVERIFY(line->HasSwitch("type"));
    QCOMPARE(line->GetSwitchValue("type").ToString(), std::string("renderer"));
    QVERIFY(line->HasSwitch("flag"));
    // A switch without a value reads as an empty string, so HasSwitch is what tells it from a
    // switch that is absent.
    QCOMPARE(line->GetSwitchValue("flag").ToString(), std::string());
    QCOMPARE(line->GetSwitchValue("single").ToString(), std::string("1"));
    QVERIFY(line->HasSwitch("empty"));
    QVERIFY(!line->HasSwitch("not-a-switch"));
    // Switch names are compared with their case.
    QVERIFY(!line->HasSwitch("Type"));
    CefCommandLine::ArgumentList arguments;
    line->GetArguments(arguments);
    QCOMPARE(arguments.size(), size_t(2));
    QCOMPARE(arguments[0].ToString(), std::string("plain"));
    QCOMPARE(arguments[1].ToString(), std::string("--not-a-switch"));

    CefRefPtr<CefCommandLine> text = CefCommandLine::CreateCommandLine();
    // Without the C++ escapes the text is "C:\Program Files\r.exe" --type=renderer
    // "--bridge-obj-name=a b" x\"y. Quotes keep a word with spaces together and are removed, a
    // backslash before an ordinary character stays, and one before a quote makes the quote part of
    // the word.
    text->InitFromString(
        "\"C:\\Program Files\\r.exe\" --type=renderer \"--bridge-obj-name=a b\" x\\\"y");
    QCOMPARE(text->GetProgram().ToString(), std::string("C:\\Program Files\\r.exe"));
    QCOMPARE(text->GetSwitchValue("bridge-obj-name").ToString(), std::string("a b"));
    CefCommandLine::ArgumentList rest;
    text->GetArguments(rest);
    QCOMPARE(rest.size(), size_t(1));
    QCOMPARE(rest[0].ToString(), std::string("x\"y"));
  }

  void processKinds() {
    // Starts as a value the call must not give, so the comparison cannot pass by leaving it
    // untouched.
    ProcessKind kind = ProcessKind::Other;
    QByteArray log = CaptureStandardError([&] { kind = ReadProcessKind(CommandLine({})); });
    QCOMPARE(kind, ProcessKind::Unrecognised);
    QCOMPARE(log, QByteArray());
    // A type that is missing altogether is Unrecognised, but one that is present and empty is
    // Other. The value is compared with its case, so Renderer is not the renderer.
    const std::vector<std::pair<const char*, ProcessKind>> cases = {
        {"--type=zygote", ProcessKind::Zygote},  {"--type=renderer", ProcessKind::Renderer},
        {"--type=Renderer", ProcessKind::Other}, {"--type=", ProcessKind::Other},
        {"--type", ProcessKind::Other},          {"--type=gpu-process", ProcessKind::Other}};
    for (const auto& c : cases) {
      log = CaptureStandardError([&] { kind = ReadProcessKind(CommandLine({c.first})); });
      QCOMPARE(kind, c.second);
      // Cuts off "--type=", seven characters. "--type" has six, so the cut is held to its length
      // and gives an empty value; substr would throw if it started beyond the end.
      std::string value = std::string(c.first).substr(std::min<size_t>(7, strlen(c.first)));
      QCOMPARE(log, QByteArray("[INFO]process type parameter is: ") + value.c_str() + "\r\n");
    }
  }

  void bridgeObjectName() {
    // Not empty at first, so the empty result below must come from the call. Without the switch
    // nothing is logged either.
    std::string name = "x";
    QByteArray log = CaptureStandardError([&] { name = ReadBridgeObjectName(CommandLine({})); });
    QCOMPARE(name, std::string());
    QCOMPARE(log, QByteArray());
    log = CaptureStandardError(
        [&] { name = ReadBridgeObjectName(CommandLine({"--bridge-obj-name=webobj"})); });
    QCOMPARE(name, std::string("webobj"));
    QCOMPARE(log, QByteArray("[INFO]bridge object name: webobj\r\n"));
  }

  // --- value trees ------------------------------------------------------------------

  void valueTreesKeepTypes() {
    CefRefPtr<CefListValue> list = CefListValue::Create();
    list->SetInt(0, 1);
    list->SetDouble(1, 1.0);
    list->SetBool(2, true);
    list->SetString(3, "s");
    list->SetBinary(4, CefBinaryValue::Create("ab", 2));
    list->SetNull(5);
    list->SetValue(6, CefValue::Create());  // invalid is stored as null
    // The list has seven entries at this point. Setting index 9 makes it ten long, with nulls at 7
    // and 8.
    list->SetInt(9, 9);                     // grows with nulls
    QCOMPARE(list->GetSize(), size_t(10));
    const CefValueType expected[] = {VTYPE_INT,    VTYPE_DOUBLE, VTYPE_BOOL, VTYPE_STRING,
                                     VTYPE_BINARY, VTYPE_NULL,   VTYPE_NULL, VTYPE_NULL,
                                     VTYPE_NULL,   VTYPE_INT};
    for (size_t i = 0; i < 10; ++i)
      QCOMPARE(list->GetType(i), expected[i]);
    // Beyond the end the type is invalid, which keeps a missing entry apart from a stored null.
    QCOMPARE(list->GetType(10), VTYPE_INVALID);
    QCOMPARE(list->GetInt(1), 0);  // a double is no int
    // The other direction does convert: an int can be read as a double, while a double read as an
    // int gives 0.
    QCOMPARE(list->GetDouble(0), 1.0);
    // Later entries move down by one, so the double from index 1 is now at index 0. The copy
    // checks further down rely on this.
    QVERIFY(list->Remove(0));
    QCOMPARE(list->GetType(0), VTYPE_DOUBLE);
    QVERIFY(!list->Remove(42));

    CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
    // Set in the order b, a, c and read back as a, b, c: the keys come out sorted. The exact texts
    // compared in the conversion tests depend on that order.
    dictionary->SetString("b", "2");
    dictionary->SetList("a", list);
    dictionary->SetInt("c", 3);
    CefDictionaryValue::KeyList keys;
    dictionary->GetKeys(keys);
    QCOMPARE(keys.size(), size_t(3));
    QCOMPARE(keys[0].ToString() + keys[1].ToString() + keys[2].ToString(), std::string("abc"));
    QCOMPARE(dictionary->GetType("missing"), VTYPE_INVALID);

    // Set stores a copy, Get hands out the stored entry.
    list->SetInt(0, 100);
    QCOMPARE(dictionary->GetList("a")->GetType(0), VTYPE_DOUBLE);
    // Written through one GetList result and read through another, which works because both refer
    // to the entry in the dictionary.
    dictionary->GetList("a")->SetInt(0, 7);
    QCOMPARE(dictionary->GetList("a")->GetInt(0), 7);

    CefRefPtr<CefDictionaryValue> copy = dictionary->Copy();
    QVERIFY(copy->IsEqual(dictionary));
    // The change is made one level down, so it shows that Copy duplicates the nested list as well:
    // the original still holds 7, and IsEqual, which compares contents, now fails.
    copy->GetList("a")->SetInt(0, 8);
    QVERIFY(!copy->IsEqual(dictionary));

    // A tree set into itself is copied, not linked.
    CefRefPtr<CefValue> value = CefValue::Create();
    value->SetList(CefListValue::Create());
    value->GetList()->SetList(0, value->GetList());
    // The copy was taken while the list was still empty, so the inner list has no entries. A link
    // would have made a cycle that no walk over the tree could finish.
    QCOMPARE(value->GetList()->GetList(0)->GetSize(), size_t(0));
  }

  void hostValueFormatIsExact() {
    const std::string text =
        R"([null, true, false, i:-2147483648, d:1, d:-0, d:nan, d:inf, d:0.10000000000000001,)"
        " s:\"q\\\"\\\\\\n\\ud800\\u00e9\", b:00ff10, [], {}, {\"k\": [i:1, {\"z\": null}]}]";
    size_t pos = 0;
    // ReadValue moves pos past the value it has read, so pos at the end of the text means that all
    // of it was used.
    CefRefPtr<CefValue> value = cef_wire::ReadValue(text, pos);
    QVERIFY(value);
    QCOMPARE(pos, text.size());
    CefRefPtr<CefListValue> list = value->GetList();
    // The tag in front of a number decides its type: i:-2147483648 is an int and d:1 a double,
    // although 1 would fit an int.
    QCOMPARE(list->GetType(3), VTYPE_INT);
    QCOMPARE(list->GetType(4), VTYPE_DOUBLE);
    QCOMPARE(list->GetString(9).ToString16(), std::u16string(u"q\"\\\n\xD800\u00e9"));
    std::string written = cef_wire::WriteValue(value);
    QCOMPARE(written, std::string(R"([null, true, false, i:-2147483648, d:1, d:-0, d:nan, d:inf,)"
                                  " d:0.1, s:\"q\\\"\\\\\\n\\ud800é\", b:00ff10, [], {},"
                                  R"( {"k": [i:1, {"z": null}]}])"));
    // In turn: one above the largest int, a list left open, a key without its colon, a string left
    // open, an unknown word and a double without digits. Each gives null and not a partial value.
    for (const char* bad : {"i:2147483648", "[i:1", "{\"a\" i:1}", "s:\"open", "x", "d:"}) {
      size_t at = 0;
      QVERIFY2(!cef_wire::ReadValue(bad, at), bad);
    }

    // Nesting down to the limit, with leaves on every level, reads back exactly.
    std::string deep;
    for (int level = 0; level < 1999; ++level)
      deep += "[i:1, {\"k\": s:\"v\"}, ";
    // The innermost of the 1999 lists still holds a dictionary, so the deepest string lies inside
    // 2000 containers. One more pair of brackets round the whole makes it 2001, which is refused.
    deep += "null" + std::string(1999, ']');
    size_t at = 0;
    CefRefPtr<CefValue> nested = cef_wire::ReadValue(deep, at);
    QVERIFY(nested);
    QCOMPARE(at, deep.size());
    // Comparing the text works because deep is built with the writer's own spacing, one space
    // after each comma and colon.
    QCOMPARE(cef_wire::WriteValue(nested), deep);
    std::string deeper = "[" + deep + "]";
    // The read before moved this to the end of its text, so it has to go back to the start.
    at = 0;
    QVERIFY(!cef_wire::ReadValue(deeper, at));
  }

  // --- script values ------------------------------------------------------------------

  void numberTestsHaveTheEngineMeaning() {
    Engine engine;
    struct Case {
      const char* code;
      bool is_int, is_uint;
    };
    // The tests go by the value and not by how it was written, so 1.0 is an int. Both need a whole
    // number in range: 2^31 is too large for an int but fits a uint, 2^32 fits neither. -0 is
    // neither too, since an integer would lose its sign.
    const Case cases[] = {{"1", true, true},
                          {"1.0", true, true},
                          {"-1", true, false},
                          {"-0", false, false},
                          {"2147483647", true, true},
                          {"Math.pow(2, 31)", false, true},
                          {"-2147483648", true, false},
                          {"-2147483649", false, false},
                          {"4294967295", false, true},
                          {"4294967296", false, false},
                          {"1.5", false, false},
                          {"NaN", false, false}};
    for (const Case& c : cases) {
      CefRefPtr<CefV8Value> value = engine.eval(c.code);
      QVERIFY2(value->IsDouble(), c.code);
      QVERIFY2(value->IsInt() == c.is_int, c.code);
      QVERIFY2(value->IsUInt() == c.is_uint, c.code);
    }
    QVERIFY(CefV8Value::CreateDouble(1.0)->IsInt());
    // Out of range the value wraps modulo 2^32: 2147483648 - 4294967296 is -2147483648, the
    // smallest int.
    QCOMPARE(CefV8Value::CreateDouble(2147483648.0)->GetIntValue(), INT32_MIN);
    QCOMPARE(CefV8Value::CreateUInt(4294967295u)->GetDoubleValue(), 4294967295.0);
    QVERIFY(!CefV8Value::CreateUInt(4294967295u)->IsInt());
  }

  void valueTypeTests() {
    Engine engine;
    struct Case {
      const char* code;
      const char* tests;  // letters of the tests that pass
    };
    // u undefined, n null, b bool, s string, o object, a array, B array buffer, f function
    const Case cases[] = {{"undefined", "u"},
                          {"null", "n"},
                          {"true", "b"},
                          {"'text'", "s"},
                          {"({})", "o"},
                          {"[1]", "oa"},
                          {"new ArrayBuffer(2)", "oB"},
                          {"new Uint8Array(2)", "o"},
                          {"(function () {})", "of"},
                          {"Symbol('x')", ""},
                          {"new Number(1)", "o"}};
    for (const Case& c : cases) {
      CefRefPtr<CefV8Value> v = engine.eval(c.code);
      QVERIFY2(v, c.code);
      // Letters are added in the order of the checks below, so the table must list them in that
      // order: "oa" for an array, not "ao".
      std::string got;
      if (v->IsUndefined())
        got += 'u';
      if (v->IsNull())
        got += 'n';
      if (v->IsBool())
        got += 'b';
      if (v->IsString())
        got += 's';
      if (v->IsObject())
        got += 'o';
      if (v->IsArray())
        got += 'a';
      if (v->IsArrayBuffer())
        got += 'B';
      if (v->IsFunction())
        got += 'f';
      QCOMPARE(got, std::string(c.tests));
      // Holds for new Number(1) as well: a boxed number is an object and not a number.
      QVERIFY(!v->IsDouble());
    }
    // The two halves of a surrogate pair are joined to one character when the string is turned
    // into UTF-8.
    CefRefPtr<CefV8Value> text = engine.eval("'\\ud83d\\ude00' + '\\u00e9'");
    QCOMPARE(text->GetStringValue().ToString(), std::string("😀é"));
  }

  void identityAndProperties() {
    Engine engine;
    // Declared with var so that later evals can name the same object.
    CefRefPtr<CefV8Value> a = engine.eval("var shared = {k: 1, j: [2, 3]}; shared");
    CefRefPtr<CefV8Value> b = engine.eval("shared");
    QVERIFY(a->IsSame(b));
    // IsSame is about identity: another object with equal contents is not the same.
    QVERIFY(!a->IsSame(engine.eval("({k: 1})")));
    std::vector<CefString> keys;
    QVERIFY(a->GetKeys(keys));
    QCOMPARE(keys.size(), size_t(2));
    QCOMPARE(keys[0].ToString() + keys[1].ToString(), std::string("kj"));
    QCOMPARE(a->GetValue("j")->GetArrayLength(), 2);
    QCOMPARE(a->GetValue("j")->GetValue(1)->GetIntValue(), 3);
    // A missing property gives an undefined value, not a null pointer. Null is kept for a read
    // that fails, as with the throwing getter at the end of this test.
    QVERIFY(a->GetValue("nothing")->IsUndefined());

    // Attributes, one at a time and all together.
    CefRefPtr<CefV8Context> context = engine.context(1);
    QVERIFY(context->Enter());
    a->SetValue("ro", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_READONLY);
    a->SetValue("de", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_DONTENUM);
    a->SetValue("dd", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_DONTDELETE);
    a->SetValue("no", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_NONE);
    QVERIFY(context->Exit());
    // Each group shows writable, enumerable and configurable in this order. Each attribute turns
    // off one of them and leaves the others on: read-only gives falsetruetrue, and none gives
    // truetruetrue.
    QCOMPARE(engine
                 .eval("['ro', 'de', 'dd', 'no'].map(function (k) {"
                       "  var d = Object.getOwnPropertyDescriptor(shared, k);"
                       "  return [d.writable, d.enumerable, d.configurable].join('');"
                       "}).join()")
                 ->GetStringValue()
                 .ToString(),
             std::string("falsetruetrue,truefalsetrue,truetruefalse,truetruetrue"));
    // The property is not configurable, so it cannot be deleted, and the refusal is reported as
    // false instead of an exception.
    QVERIFY(!a->DeleteValue("dd"));
    QVERIFY(a->DeleteValue("no"));
    QVERIFY(!a->HasValue("no"));
    // A getter that throws: no value, no crash.
    CefRefPtr<CefV8Value> trap = engine.eval("({get bad() { throw new Error('no'); }, good: 1})");
    QVERIFY(!trap->GetValue("bad"));
    QCOMPARE(trap->GetValue("good")->GetIntValue(), 1);
  }

  void functionsBoundToHandlers() {
    Engine engine;
    CefRefPtr<RecordingHandler> handler = new RecordingHandler();
    QVERIFY(!CefV8Value::CreateFunction("probe", handler));  // no context entered
    CefRefPtr<CefV8Context> one = engine.context(1);
    CefRefPtr<CefV8Context> two = engine.context(2);
    // CreateFunction needs a current context to make the function in, which is why the attempt
    // above gives null and this one is made between Enter and Exit.
    QVERIFY(one->Enter());
    CefRefPtr<CefV8Value> probe = CefV8Value::CreateFunction("probe", handler);
    QVERIFY(one->GetGlobal()->SetValue("probe", probe, V8_PROPERTY_ATTRIBUTE_NONE));
    QVERIFY(one->Exit());

    QCOMPARE(probe->GetFunctionName().ToString(), std::string("probe"));
    QVERIFY(probe->GetFunctionHandler() == handler);
    QVERIFY(probe->IsSame(engine.eval("probe")));
    QCOMPARE(engine.eval("var o = {probe: probe}; o.probe(1, 'a', null)")->GetIntValue(), 3);
    // The object in front of the dot is passed to the handler as the receiver.
    QVERIFY(handler->receivers.back()->IsSame(engine.eval("o")));
    QCOMPARE(engine
                 .eval("try { probe('throw') } catch (e) {"
                       "  (e instanceof Error) + ':' + e.message }")
                 ->GetStringValue()
                 .ToString(),
             std::string("true:thrown from C++"));
    QVERIFY(engine.eval("probe('skip')")->IsUndefined());
    QCOMPARE(engine.eval("probe.name")->GetStringValue().ToString(), std::string("probe"));
    // Called from the other frame's script: that frame's context is the current one.
    QCOMPARE(engine.eval("parent.probe()", 2)->GetIntValue(), 0);
    // The function was made in frame 1's context, but the caller decides which context is current.
    QVERIFY(handler->current.back()->IsSame(two));
    // The handler is given the name from CreateFunction on every call recorded so far, whether the
    // script called it directly, through o or through parent.
    QCOMPARE(handler->names, std::vector<std::string>(handler->names.size(), "probe"));
  }

  void executeFunctionCatchesAndNeedsAContext() {
    Engine engine;
    // The counter goes up before anything else in the function, so calls staying at 0 proves that
    // the body was not entered.
    CefRefPtr<CefV8Value> function = engine.eval(
        "var calls = 0; (function (x) { calls++; if (x === 'boom') throw new Error('boom');"
        "  return this.tag + ':' + arguments.length; })");
    CefRefPtr<CefV8Value> receiver = engine.eval("({tag: 'me'})");
    CefV8ValueList arguments{CefV8Value::CreateInt(1), CefV8Value::CreateNull()};
    QVERIFY(!function->ExecuteFunction(receiver, arguments));  // no context entered
    QCOMPARE(engine.eval("calls")->GetIntValue(), 0);

    CefRefPtr<CefV8Context> context = engine.context(1);
    QVERIFY(context->Enter());
    QVERIFY(CefV8Context::GetCurrentContext()->IsSame(context));
    CefRefPtr<CefV8Value> result = function->ExecuteFunction(receiver, arguments);
    // "me" comes from the receiver, through this.tag, and 2 is the number of arguments, the null
    // included.
    QCOMPARE(result->GetStringValue().ToString(), std::string("me:2"));
    QVERIFY(!function->HasException());
    // A throwing script function gives a null result and nothing is thrown in C++. The exception
    // is kept on the function value, where the next lines read it.
    QVERIFY(!function->ExecuteFunction(nullptr, {CefV8Value::CreateString("boom")}));
    QVERIFY(function->HasException());
    QCOMPARE(function->GetException()->GetMessage().ToString(), std::string("Error: boom"));
    QVERIFY(context->Exit());
    // With Exit matching the one Enter, no context is left current.
    QVERIFY(!CefV8Context::InContext());
  }

  void valuesOutlivingTheEngineAreInert() {
    // Both are declared outside the block so that they are still held when the Engine is destroyed
    // at its end.
    CefRefPtr<CefV8Value> kept;
    CefRefPtr<CefV8Context> context;
    {
      Engine engine;
      kept = engine.eval("({a: 1})");
      context = engine.context(1);
    }
    QVERIFY(!kept->IsValid());
    // Once the engine is gone the type tests fail as well, even for what was an object, so callers
    // get false or null instead of reaching into a dead context.
    QVERIFY(!kept->IsObject());
    QVERIFY(!kept->GetValue("a"));
    QVERIFY(!context->IsValid());
    QVERIFY(!context->Enter());
  }

  // --- conversions ----------------------------------------------------------------------

  void conversionKeepsOrdinaryValues() {
    Engine engine;
    // Covers the values whose type changes. 4294967295 is too large for an int and becomes a
    // double, undefined becomes null, and so does the array buffer, because an invalid value
    // stored in a tree turns into null.
    CefRefPtr<CefV8Value> source = engine.eval(
        "({s: 'x', i: 2, d: 2.5, u: 4294967295, b: false, n: null, un: undefined,"
        "  l: [1, [2, [3]]], o: {p: {q: 'r'}}, buf: new ArrayBuffer(1)})");
    CefRefPtr<CefValue> value = ToCefValue(source);
    QCOMPARE(
        cef_wire::WriteValue(value),
        std::string(R"({"b": false, "buf": null, "d": d:2.5, "i": i:2, "l": [i:1, [i:2, [i:3]]],)"
                    R"( "n": null, "o": {"p": {"q": s:"r"}}, "s": s:"x", "u": d:4294967295,)"
                    R"( "un": null})"));
    // On its own, with no tree around it, the array buffer stays invalid instead of becoming null.
    QCOMPARE(ToCefValue(engine.eval("new ArrayBuffer(1)"))->GetType(), VTYPE_INVALID);
    QCOMPARE(ToCefValue(nullptr)->GetType(), VTYPE_INVALID);

    // And back: a dictionary holding a list becomes an object holding an array.
    CefRefPtr<CefV8Context> context = engine.context(1);
    QVERIFY(context->Enter());
    // Objects and arrays are made in the current context, so the conversion back runs between
    // Enter and Exit.
    CefRefPtr<CefV8Value> back = ToV8Value(value);
    QVERIFY(context->GetGlobal()->SetValue("back", back, V8_PROPERTY_ATTRIBUTE_NONE));
    // Three inputs without an ordinary counterpart: an invalid value becomes undefined, while a
    // null pointer and binary data become null.
    QVERIFY(ToV8Value(CefValue::Create())->IsUndefined());
    QVERIFY(ToV8Value(nullptr)->IsNull());
    CefRefPtr<CefValue> binary = CefValue::Create();
    binary->SetBinary(CefBinaryValue::Create("x", 1));
    QVERIFY(ToV8Value(binary)->IsNull());
    QVERIFY(context->Exit());
    // The list l is [1, [2, [3]]], so l[1][1][0] is 3. The last entry shows that the properties of
    // the new object can be written.
    QCOMPARE(engine
                 .eval("[Array.isArray(back.l[1]), back.l[1][1][0], back.o.p.q, back.d,"
                       " Object.getOwnPropertyDescriptor(back, 's').writable].join()")
                 ->GetStringValue()
                 .ToString(),
             std::string("true,3,r,2.5,true"));
  }

  void conversionGuardCutsCyclesDepthAndExplosion() {
    Engine engine;
    CefRefPtr<CefValue> cyclic =
        ToCefValue(engine.eval("var c = {n: 1}; c.me = c; c.list = [c]; c"));
    // A reference back to an object that is still being converted becomes null. This holds for the
    // direct one in me and for the one inside list, whose list itself is kept.
    QCOMPARE(cef_wire::WriteValue(cyclic),
             std::string(R"({"list": [null], "me": null, "n": i:1})"));

    // Shared but acyclic parts are converted as often as they occur.
    CefRefPtr<CefValue> shared = ToCefValue(engine.eval("var s = [1]; [s, s, {t: s}]"));
    QCOMPARE(cef_wire::WriteValue(shared), std::string(R"([[i:1], [i:1], {"t": [i:1]}])"));

    CefRefPtr<CefValue> deep =
        ToCefValue(engine.eval("var d = 'bottom'; for (var i = 0; i < 100000; i++) d = {d: d}; d"));
    // Counts dictionaries from the root down to the first value that is not one. The root comes on
    // top of the allowed depth, hence the + 1 below, and the rest of the 100000 levels is cut off.
    size_t levels = 0;
    for (CefRefPtr<CefValue> at = deep; at->GetType() == VTYPE_DICTIONARY;
         at = at->GetDictionary()->GetValue("d"))
      ++levels;
    QCOMPARE(levels, size_t(kMaxConversionDepth + 1));

    // 2^40 paths through a small shared structure: the budget ends the walk.
    QElapsedTimer timer;
    timer.start();
    CefRefPtr<CefValue> exploded =
        ToCefValue(engine.eval("var e = 0; for (var i = 0; i < 40; i++) e = [e, e]; e"));
    // The lists here have two entries each. If at most the budgeted number of values is converted,
    // these add at most two entries apiece, and the root makes the + 1.
    QVERIFY(CountValues(exploded) <= 2 * kMaxConvertedValues + 1);
    // A wide limit for slow machines. A walk over all 2^40 paths would not come near it.
    QVERIFY(timer.elapsed() < 60000);
    // The text of one conversion is bounded too: a string of an eighth of the bound, shared
    // nine times, is carried eight times, then null.
    CefRefPtr<CefValue> texts = ToCefValue(engine.eval("var t = 'x'; while (t.length < " +
                                                       std::to_string(kMaxConvertedText / 8) +
                                                       ") t += t; [t, t, t, t, t, t, t, t, t]"));
    QCOMPARE(texts->GetList()->GetSize(), size_t(9));
    // The script doubles the string until it is long enough, so it has exactly this length only as
    // long as an eighth of the bound is a power of two. Keep that in mind when changing the bound.
    for (size_t i = 0; i < 8; ++i)
      QCOMPARE(texts->GetList()->GetString(i).size(), kMaxConvertedText / 8);
    QCOMPARE(texts->GetList()->GetType(8), VTYPE_NULL);
    // Frees the eight long strings before the next conversion.
    texts = nullptr;
    // An array longer than the budget is null.
    QCOMPARE(ToCefValue(engine.eval("var big = []; big.length = 4294967295; big"))->GetType(),
             VTYPE_NULL);

    // Tree to script: very deep trees are cut too.
    CefRefPtr<CefValue> tree = CefValue::Create();
    tree->SetList(CefListValue::Create());
    CefRefPtr<CefListValue> at = tree->GetList();
    for (int i = 0; i < 1000; ++i) {
      // SetList stores a copy, so the loop goes down through the entry it reads back. Filling the
      // list it passed in would leave the tree one level deep.
      at->SetList(0, CefListValue::Create());
      at = at->GetList(0);
    }
    CefRefPtr<CefV8Context> context = engine.context(1);
    QVERIFY(context->Enter());
    QVERIFY(context->GetGlobal()->SetValue("tree", ToV8Value(tree), V8_PROPERTY_ATTRIBUTE_NONE));
    QVERIFY(context->Exit());
    // The script counts arrays until it meets something else. Of the 1001 nested lists 129 arrive,
    // and null stands where the next one would have been.
    QCOMPARE(
        engine.eval("var n = 0; for (var t = tree; Array.isArray(t); t = t[0]) n++; n + ':' + t")
            ->GetStringValue()
            .ToString(),
        std::string("129:null"));
  }

  // --- listeners, trigger events, application -------------------------------------------

  void registryWalkSurvivesChanges() {
    Engine engine;
    CefRefPtr<CefV8Value> f = engine.eval("(function f() {})");
    CefRefPtr<CefV8Value> g = engine.eval("(function g() {})");
    CefRefPtr<CefV8Value> h = engine.eval("(function h() {})");
    CefRefPtr<CefV8Value> k = engine.eval("(function k() {})");
    CefRefPtr<CefV8Context> context = engine.context(1);
    ListenerRegistry registry;
    // Listeners are told apart by their callback alone, so the second Add of f changes nothing and
    // three entries remain.
    registry.Add("ev", {f, context});
    registry.Add("ev", {f, engine.context(2)});  // the same listener, whatever the context
    registry.Add("ev", {g, context});
    registry.Add("ev", {h, context});
    QCOMPARE(registry.Count("ev"), size_t(3));

    std::vector<std::string> called;
    // The walk changes the list it is walking over. f removes itself and g and adds k, so the
    // nested walk sees h and k. The outer walk then goes on with h and k: g is not called although
    // it was there at the start, and h is not skipped although entries before it have gone.
    registry.ForEach("ev", [&](const ListenerEntry& entry) {
      called.push_back(entry.callback->GetFunctionName().ToString());
      if (entry.callback->IsSame(f)) {
        registry.Remove("ev", f);  // the entry being called
        registry.Remove("ev", g);  // one still to come
        for (int i = 0; i < 100; ++i)
          registry.Add("other", {k, context});  // more names
        registry.Add("ev", {k, context});       // reached in this walk
        // A nested walk sees the list as it is now.
        registry.ForEach("ev", [&](const ListenerEntry& inner) {
          called.push_back("inner:" + inner.callback->GetFunctionName().ToString());
        });
      }
    });
    QCOMPARE(called, std::vector<std::string>({"f", "inner:h", "inner:k", "h", "k"}));
    QCOMPARE(registry.Count("ev"), size_t(2));
    registry.Remove("ev", h);
    registry.Remove("ev", k);
    // A name stays known after its last listener is removed, whereas removing from a name that was
    // never added does not create it.
    QVERIFY(registry.HasName("ev"));
    QCOMPARE(registry.Count("ev"), size_t(0));
    registry.Remove("never", f);
    QVERIFY(!registry.HasName("never"));
  }

  void staleBridgeFunctionDoesNothing() {
    // A handler without a bridge, as a script may hold one after the bridge has gone. The four
    // known names count as handled, with no result and no exception, so the script sees a call
    // that does nothing.
    CefRefPtr<BridgeFunctionHandler> handler = new BridgeFunctionHandler(nullptr);
    for (const char* name :
         {"invokeMethod", "addEventListener", "removeEventListener", "__report_js_result__"}) {
      CefRefPtr<CefV8Value> retval;
      CefString exception;
      QVERIFY(handler->Execute(name, nullptr, {}, retval, exception));
      QVERIFY(!retval);
      QVERIFY(exception.empty());
    }
    CefRefPtr<CefV8Value> retval;
    CefString exception;
    // An unknown name is reported as not handled, even without a bridge.
    QVERIFY(!handler->Execute("somethingElse", nullptr, {}, retval, exception));
  }

  void triggerEventReader() {
    CefRefPtr<CefProcessMessage> other = CefProcessMessage::Create("Other");
    // The name of the message decides this before its arguments matter, so messages meant for
    // others pass through.
    QCOMPARE(ReadTriggerEvent(other).kind, TriggerEvent::Kind::NotEvent);

    CefRefPtr<CefProcessMessage> empty = CefProcessMessage::Create(kTriggerEventMessage);
    TriggerEvent event;
    QByteArray log = CaptureStandardError([&] { event = ReadTriggerEvent(empty); });
    QCOMPARE(event.kind, TriggerEvent::Kind::Malformed);
    QCOMPARE(log, QByteArray("[ERROR]Invalid message arguments, event name is required\r\n"));

    CefRefPtr<CefProcessMessage> typed = CefProcessMessage::Create(kTriggerEventMessage);
    // The event name must be a string. An int in its place is refused with a message of its own
    // and not converted.
    typed->GetArgumentList()->SetInt(0, 1);
    log = CaptureStandardError([&] { event = ReadTriggerEvent(typed); });
    QCOMPARE(event.kind, TriggerEvent::Kind::Malformed);
    QCOMPARE(log, QByteArray("[ERROR]Invalid message arguments, invalid type for event name\r\n"));

    CefRefPtr<CefProcessMessage> good = CefProcessMessage::Create(kTriggerEventMessage);
    good->GetArgumentList()->SetString(0, "name");
    good->GetArgumentList()->SetInt(1, 1);
    good->GetArgumentList()->SetString(2, "two");
    // The first argument becomes the event's name and the rest its arguments, in order and with
    // their types, so [i:1, s:"two"] remains.
    event = ReadTriggerEvent(good);
    QCOMPARE(event.kind, TriggerEvent::Kind::Event);
    QCOMPARE(event.name.ToString(), std::string("name"));
    QCOMPARE(cef_wire::WriteList(event.arguments), std::string(R"([i:1, s:"two"])"));
    QCOMPARE(good->GetArgumentList()->GetSize(), size_t(3));  // the message is unchanged
  }

  void rendererAppFansOut() {
    std::vector<std::string> calls;
    // The three hooks are chosen to show where a round stops: first has no load handler and lets
    // messages pass, while second and third both would answer.
    CefRefPtr<RenderHook> first = new TestHook("first", &calls, false, false);
    CefRefPtr<RenderHook> second = new TestHook("second", &calls, true, true);
    CefRefPtr<RenderHook> third = new TestHook("third", &calls, true, true);
    CefRefPtr<RendererApp> app = new RendererApp("name", {first, second, first, third});
    // The second mention of first is dropped. Kept, it would be notified twice.
    QCOMPARE(app->hooks().size(), size_t(3));
    QVERIFY(app->GetRenderProcessHandler().get() ==
            static_cast<CefRenderProcessHandler*>(app.get()));
    QVERIFY(!app->GetBrowserProcessHandler());
    QVERIFY(!app->GetResourceBundleHandler());
    app->OnWebKitInitialized();
    QVERIFY(app->GetLoadHandler());
    QVERIFY(app->OnProcessMessageReceived(nullptr, nullptr, PID_BROWSER,
                                          CefProcessMessage::Create("m")));
    // Initialisation reaches all three hooks. The other two rounds stop at the first hook that
    // answers: second gives a load handler and consumes the message, so third is asked for
    // neither.
    QCOMPARE(calls,
             std::vector<std::string>({"first:init", "second:init", "third:init", "first:load",
                                       "second:load", "first:message", "second:message"}));

    // The vector type is written out to pick the constructor that takes hooks. The one with just a
    // name, used below, installs the bridge hook by itself.
    CefRefPtr<RendererApp> bare = new RendererApp("", std::vector<CefRefPtr<RenderHook>>());
    QVERIFY(!bare->GetLoadHandler());
    QVERIFY(!bare->OnProcessMessageReceived(nullptr, nullptr, PID_BROWSER,
                                            CefProcessMessage::Create("m")));

    CefRefPtr<RendererApp> real = new RendererApp("webobj");
    QCOMPARE(real->hooks().size(), size_t(1));
    QVERIFY(dynamic_cast<BridgeHook*>(real->hooks()[0].get()));
    QCOMPARE(real->bridge_object_name(), std::string("webobj"));

    // The application for the other kinds of process offers none of these handlers, so no bridge
    // code runs there.
    CefRefPtr<CefApp> subprocess = new SubprocessApp();
    QVERIFY(!subprocess->GetRenderProcessHandler());
    QVERIFY(!subprocess->GetBrowserProcessHandler());
    QVERIFY(!subprocess->GetResourceBundleHandler());
  }
};

// The main function without a GUI: a core application is enough, and no display is needed. The moc
// file is included after it because the class with Q_OBJECT is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(RenderUnitTest)
#include "tst_render_unit.moc"
