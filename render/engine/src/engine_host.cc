// The engine host of a renderer process (see cef_engine_host.h).
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include "cef_browser.h"
#include "cef_dom.h"
#include "cef_engine_host.h"
#include "v8_engine.h"

using cef_wire::ReadString;
using cef_wire::ReadValue;
using cef_wire::WriteString;
using cefimpl::V8ContextImpl;

namespace {

class HostBrowser;

// A frame holds references to its browser and its parent while the browser's map holds the frame.
// That is a reference cycle, which lasts until Invalidate cuts it. The frame outlives its
// contexts: with none left it can still be found and given a new one.
class HostFrame : public CefFrame {
 public:
  typedef std::function<void(HostFrame*, CefRefPtr<CefProcessMessage>)> Sender;

  HostFrame(int64_t id, CefRefPtr<HostBrowser> browser, CefRefPtr<HostFrame> parent, Sender sender)
      : id_(id), browser_(browser), parent_(parent), sender_(std::move(sender)) {}

  bool IsValid() override { return valid_; }
  int64_t GetIdentifier() override { return id_; }
  bool IsMain() override { return !parent_; }
  CefRefPtr<CefFrame> GetParent() override { return parent_; }
  CefRefPtr<CefBrowser> GetBrowser() override;
  CefRefPtr<CefV8Context> GetV8Context() override {
    return contexts_.empty() ? nullptr : contexts_.back();
  }
  void SendProcessMessage(CefProcessId target_process,
                          CefRefPtr<CefProcessMessage> message) override {
    // A message for another process, a null message or a send from an invalidated frame is dropped
    // without an error.
    if (valid_ && sender_ && message && target_process == PID_BROWSER)
      sender_(this, message);
  }

  HostBrowser* browser() const { return browser_.get(); }
  HostFrame* parent() const { return parent_.get(); }
  // Live contexts, the current one last.
  std::vector<CefRefPtr<V8ContextImpl>>& contexts() { return contexts_; }
  void Invalidate() {
    valid_ = false;
    // The sender holds a plain pointer to the host's Impl. Clearing it keeps a frame that the
    // program still references from calling into a host that is gone.
    sender_ = nullptr;
    browser_ = nullptr;
    parent_ = nullptr;
  }

 private:
  int64_t id_;
  bool valid_ = true;
  CefRefPtr<HostBrowser> browser_;
  CefRefPtr<HostFrame> parent_;
  Sender sender_;
  std::vector<CefRefPtr<V8ContextImpl>> contexts_;
  IMPLEMENT_REFCOUNTING(HostFrame);
};

class HostBrowser : public CefBrowser {
 public:
  explicit HostBrowser(int id) : id_(id) {}

  bool IsValid() override { return valid_; }
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override { return that.get() == this; }
  CefRefPtr<CefFrame> GetMainFrame() override {
    // The map is walked in ascending id order, so among several frames without a parent the one
    // with the lowest id is returned.
    for (auto& entry : frames_) {
      if (entry.second->IsMain())
        return entry.second;
    }
    return nullptr;
  }
  CefRefPtr<CefFrame> GetFrame(int64_t identifier) override { return Find(identifier); }

  CefRefPtr<HostFrame> Find(int64_t id) {
    auto it = frames_.find(id);
    return it != frames_.end() ? it->second : nullptr;
  }
  std::map<int64_t, CefRefPtr<HostFrame>>& frames() { return frames_; }
  // Each frame drops its reference to this browser here, so the caller must hold one of its own
  // across the call. The id stays readable afterwards, and DestroyBrowser relies on that to erase
  // the map entry.
  void Invalidate() {
    valid_ = false;
    for (auto& entry : frames_)
      entry.second->Invalidate();
    frames_.clear();
  }

 private:
  int id_;
  bool valid_ = true;
  std::map<int64_t, CefRefPtr<HostFrame>> frames_;
  IMPLEMENT_REFCOUNTING(HostBrowser);
};

// Defined after HostBrowser because converting its pointer to CefBrowser needs the complete class.
CefRefPtr<CefBrowser> HostFrame::GetBrowser() { return browser_; }

class HostNode : public CefDOMNode {
 public:
  explicit HostNode(bool editable) : editable_(editable) {}
  bool IsEditable() override { return editable_; }

 private:
  bool editable_;
  IMPLEMENT_REFCOUNTING(HostNode);
};

class HostStackTrace : public CefV8StackTrace {
 public:
  bool IsValid() override { return true; }
  int GetFrameCount() override { return 0; }

 private:
  IMPLEMENT_REFCOUNTING(HostStackTrace);
};

// Reading the words of a command line.
class Cursor {
 public:
  // Keeps a reference to the line, not a copy, so the line must outlive the cursor. Every read
  // continues from the shared position, which makes the order of calls the order of the words.
  explicit Cursor(const std::string& line) : line_(line) {}

  bool AtEnd() {
    SkipBlanks();
    return pos_ >= line_.size();
  }
  std::string Word() {
    SkipBlanks();
    size_t start = pos_;
    while (pos_ < line_.size() && line_[pos_] != ' ' && line_[pos_] != '\t')
      ++pos_;
    return line_.substr(start, pos_ - start);
  }
  std::string Rest() {
    SkipBlanks();
    return line_.substr(pos_);
  }
  // For "-" it succeeds with none set and leaves out untouched, so callers must look at none
  // before they use the number.
  bool Number(int64_t& out, bool& none) {
    std::string word = Word();
    none = word == "-";
    if (none)
      return true;
    char* end = nullptr;
    // strtoll reports overflow through errno but does not reset it on success, hence the zero
    // first. The end pointer refuses words such as 12x, and the empty word needs its own test
    // because there the end pointer already stands on the terminator.
    errno = 0;
    long long n = std::strtoll(word.c_str(), &end, 10);
    if (word.empty() || *end || errno)
      return false;
    out = n;
    return true;
  }
  bool String(CefString& out) { return ReadString(line_, pos_, out); }
  CefRefPtr<CefValue> Value() { return ReadValue(line_, pos_); }

 private:
  void SkipBlanks() {
    while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t'))
      ++pos_;
  }
  const std::string& line_;
  size_t pos_ = 0;
};

}  // namespace

class CefEngineHost::Impl {
 public:
  Impl(CefRefPtr<CefRenderProcessHandler> handler, LineWriter writer)
      : handler_(handler), writer_(std::move(writer)) {}

  void Start() {
    if (started_)
      return;
    // Set before the notification, so a nested or later Start does not notify twice.
    started_ = true;
    if (handler_)
      handler_->OnWebKitInitialized();
  }

  // Runs one command to its end, with its answers, before the cleanup at the bottom. A blank line
  // returns early: it gets no answer and no cleanup.
  void HandleLine(const std::string& line) {
    Cursor in(line);
    if (in.AtEnd())
      return;
    std::string command = in.Word();
    if (command == "browser-created")
      BrowserCreated(in);
    else if (command == "browser-destroyed")
      BrowserDestroyed(in);
    else if (command == "context-created")
      ContextCreated(in);
    else if (command == "context-released")
      ContextReleased(in);
    else if (command == "eval")
      Eval(in);
    else if (command == "message")
      Message(in);
    else if (command == "focus")
      Focus(in);
    else if (command == "sync")
      Write("sync " + in.Rest());
    else
      Error("unknown command: " + command);
    // By now the command's method has returned, so its local references to frames, contexts and
    // values are gone. ReleaseDropped follows every command that gets here, while the collection
    // before it runs only when ReleaseContext has set released_.
    if (cefimpl::Engine* engine = cefimpl::Engine::Current()) {
      if (released_)
        engine->CollectGarbage();
      engine->ReleaseDropped();
    }
    released_ = false;
  }

  void Shutdown() {
    if (shut_down_)
      return;
    // Makes the second call harmless when the destructor follows Run or an explicit Shutdown.
    shut_down_ = true;
    // DestroyBrowser erases the entry it is given, which is what ends this loop. The engine stops
    // last because releasing the contexts still enters them and calls the handler.
    while (!browsers_.empty())
      DestroyBrowser(browsers_.begin()->second);
    cefimpl::Engine::Shutdown();
  }

 private:
  void Write(const std::string& line) {
    if (writer_)
      writer_(line);
  }
  void Error(const std::string& text) { Write("error " + WriteString(text)); }

  // A command with more on its line than it takes is refused as a whole.
  bool AtEnd(Cursor& in) {
    if (in.AtEnd())
      return true;
    Error("unexpected text after the command: " + in.Rest());
    return false;
  }

  // A browser id is a 32-bit signed number: a larger one would alias a smaller one.
  bool BrowserId(Cursor& in, bool allow_none, int& id, bool& none) {
    int64_t number = 0;
    none = false;
    // With "-" allowed, the id comes out as 0 and only none tells it from a real browser 0.
    if (!in.Number(number, none) || (none && !allow_none)) {
      Error("expected a browser id");
      return false;
    }
    // Without this test 4294967297, which is 2^32 + 1, would be cast to 1 and reach the wrong
    // browser.
    if (!none && (number < INT32_MIN || number > INT32_MAX)) {
      Error("browser id out of range: " + std::to_string(number));
      return false;
    }
    id = static_cast<int>(number);
    return true;
  }

  // Null has two meanings, told apart by ok: with ok true the command said "-", with ok false the
  // error line is already written and the caller just returns.
  CefRefPtr<HostBrowser> ReadBrowser(Cursor& in, bool allow_none, bool& ok) {
    int id = 0;
    bool none = false;
    ok = BrowserId(in, allow_none, id, none);
    if (!ok || none)
      return nullptr;
    auto it = browsers_.find(id);
    if (it == browsers_.end()) {
      ok = false;
      Error("unknown browser " + std::to_string(id));
      return nullptr;
    }
    return it->second;
  }

  // A frame of browser that a context-created command made.
  CefRefPtr<HostFrame> ReadFrame(Cursor& in,
                                 const CefRefPtr<HostBrowser>& browser,
                                 bool allow_none,
                                 bool& ok) {
    int64_t id = 0;
    bool none = false;
    // A frame id needs a browser to look it up in, so "- 5" is refused. "1 -" passes where none is
    // allowed and names a browser without a frame.
    ok = in.Number(id, none) && (!none || allow_none) && (none || browser);
    if (!ok) {
      Error("expected a frame id of a browser");
      return nullptr;
    }
    if (none)
      return nullptr;
    CefRefPtr<HostFrame> frame = browser->Find(id);
    if (!frame) {
      ok = false;
      Error("unknown frame " + std::to_string(id));
    }
    return frame;
  }

  // Finds the frame or makes it. The parent counts only for a new frame; an existing one keeps its
  // own, so ContextCreated refuses a conflicting parent before calling this.
  CefRefPtr<HostFrame> FrameOf(const CefRefPtr<HostBrowser>& browser,
                               int64_t id,
                               CefRefPtr<HostFrame> parent) {
    CefRefPtr<HostFrame> frame = browser->Find(id);
    if (!frame) {
      frame = new HostFrame(
          id, browser, parent, [this](HostFrame* from, CefRefPtr<CefProcessMessage> message) {
            // The browser can be used unchecked: SendProcessMessage calls the sender only on a
            // valid frame, and Invalidate clears the flag and the browser together.
            std::string line = "message " + std::to_string(from->browser()->GetIdentifier()) + " " +
                               std::to_string(from->GetIdentifier()) + " ";
            cef_wire::AppendString(line, message->GetName());
            line += ' ';
            cef_wire::AppendList(line, message->GetArgumentList());
            Write(line);
          });
      browser->frames()[id] = frame;
    }
    return frame;
  }

  void BrowserCreated(Cursor& in) {
    int id = 0;
    bool none = false;
    if (!BrowserId(in, false, id, none) || !AtEnd(in))
      return;
    if (browsers_.count(id))
      return Error("browser exists already");
    CefRefPtr<HostBrowser> browser(new HostBrowser(id));
    browsers_[id] = browser;
    if (handler_) {
      handler_->OnBrowserCreated(browser, CefDictionaryValue::Create());
      handler_->GetLoadHandler();
    }
  }

  void BrowserDestroyed(Cursor& in) {
    bool ok = false;
    CefRefPtr<HostBrowser> browser = ReadBrowser(in, false, ok);
    if (ok && AtEnd(in))
      DestroyBrowser(browser);
  }

  // Counts the steps up to the frame without a parent: 0 for that one, 1 for its child. The walk
  // ends because a parent must exist before its child is made and is not changed to another frame
  // later, so no cycle can form.
  static int Depth(const HostFrame* frame) {
    int depth = 0;
    for (; frame->parent(); frame = frame->parent())
      ++depth;
    return depth;
  }

  // Takes the reference by value on purpose: Shutdown passes the map's own entry, which is erased
  // at the end while the browser is still in use.
  void DestroyBrowser(CefRefPtr<HostBrowser> browser) {
    // Child frames before their parents, newest context first.
    std::vector<CefRefPtr<HostFrame>> frames;
    for (auto& entry : browser->frames())
      frames.push_back(entry.second);
    // Deepest first; frames of equal depth stay in ascending id order. With 2 and 4 under 1, and 3
    // under 2, the order is 3, 2, 4, 1.
    std::stable_sort(frames.begin(), frames.end(),
                     [](const CefRefPtr<HostFrame>& a, const CefRefPtr<HostFrame>& b) {
                       return Depth(a.get()) > Depth(b.get());
                     });
    for (const auto& frame : frames) {
      while (!frame->contexts().empty())
        ReleaseContext(browser, frame);
    }
    // The handler still sees a valid browser with its frames, though their contexts are gone; only
    // afterwards are they invalidated.
    if (handler_)
      handler_->OnBrowserDestroyed(browser);
    browser->Invalidate();
    browsers_.erase(browser->GetIdentifier());
  }

  // Every check comes before FrameOf, so a refused command leaves no new frame behind.
  void ContextCreated(Cursor& in) {
    bool ok = false;
    CefRefPtr<HostBrowser> browser = ReadBrowser(in, false, ok);
    if (!ok)
      return;
    int64_t id = 0, parent_id = 0;
    bool none = false;
    if (!in.Number(id, none) || none)
      return Error("expected a frame id");
    CefRefPtr<HostFrame> parent;
    if (!in.AtEnd()) {
      if (!in.Number(parent_id, none) || none)
        return Error("expected a parent frame id");
      if (!AtEnd(in))
        return;
      if (parent_id == id)
        return Error("a frame cannot be its own parent");
      parent = browser->Find(parent_id);
      if (!parent)
        return Error("unknown parent frame " + std::to_string(parent_id));
    }
    CefRefPtr<HostFrame> existing = browser->Find(id);
    // This also refuses a parent for an existing frame that has none. Leaving the parent out is
    // accepted for an existing child, which keeps the one it has.
    if (existing && parent && existing->parent() != parent.get())
      return Error("frame " + std::to_string(id) + " has another parent");
    CefRefPtr<HostFrame> frame = FrameOf(browser, id, parent);
    HostFrame* top = frame.get();
    while (top->parent())
      top = top->parent();
    // Takes the newest context of the parent, or null when the parent has none at the moment. For
    // a direct child of the topmost frame, parent and top give the same window.
    CefRefPtr<CefV8Context> parent_context =
        frame->parent() ? frame->parent()->GetV8Context() : nullptr;
    CefRefPtr<CefV8Context> top_context = top != frame.get() ? top->GetV8Context() : nullptr;
    CefRefPtr<V8ContextImpl> context = V8ContextImpl::Create(
        browser, frame, parent_context ? parent_context->GetGlobal() : nullptr,
        top_context ? top_context->GetGlobal() : nullptr);
    // Added before the notification, so that GetV8Context on the frame already returns the new
    // context inside OnContextCreated. An older context stays below it and becomes current again
    // once this one is released.
    frame->contexts().push_back(context);
    if (handler_) {
      context->Enter();
      handler_->OnContextCreated(browser, frame, context);
      context->Exit();
    }
  }

  void ContextReleased(Cursor& in) {
    bool ok = false;
    CefRefPtr<HostBrowser> browser = ReadBrowser(in, false, ok);
    if (!ok)
      return;
    CefRefPtr<HostFrame> frame = ReadFrame(in, browser, false, ok);
    if (!ok || !AtEnd(in))
      return;
    if (frame->contexts().empty())
      return Error("the frame has no context");
    ReleaseContext(browser, frame);
  }

  // Releases the frame's newest context; the caller must have checked that there is one. The
  // handler runs first, while the context is still valid and still listed, and the local reference
  // keeps it alive past the removal.
  void ReleaseContext(CefRefPtr<HostBrowser> browser, CefRefPtr<HostFrame> frame) {
    CefRefPtr<V8ContextImpl> context = frame->contexts().back();
    if (handler_) {
      context->Enter();
      handler_->OnContextReleased(browser, frame, context);
      context->Exit();
    }
    context->Invalidate();
    frame->contexts().pop_back();
    released_ = true;
  }

  void Eval(Cursor& in) {
    bool ok = false;
    CefRefPtr<HostBrowser> browser = ReadBrowser(in, false, ok);
    if (!ok)
      return;
    CefRefPtr<HostFrame> frame = ReadFrame(in, browser, false, ok);
    if (!ok)
      return;
    CefString code;
    if (!in.String(code))
      return Error("expected a script");
    if (!AtEnd(in))
      return;
    CefRefPtr<CefV8Context> context = frame->GetV8Context();
    if (!context)
      return Error("the frame has no context");
    std::string prefix = "result " + std::to_string(frame->GetIdentifier());
    // The context stays entered while the result is turned into text and while the handler hears
    // of an exception. All three branches must reach the Exit below, so do not return from
    // between.
    context->Enter();
    CefRefPtr<CefV8Value> result;
    CefRefPtr<CefV8Exception> exception;
    if (context->Eval(code, CefString("frame-" + std::to_string(frame->GetIdentifier())), 1, result,
                      exception)) {
      Write(prefix + " ok " + WriteString(cefimpl::ToText(result)));
    } else if (exception) {
      // The answer goes out before the handler is told, so messages it sends from
      // OnUncaughtException follow the result line. Messages sent by the running script come
      // before it.
      Write(prefix + " exception " + WriteString(exception->GetMessage()));
      if (handler_) {
        handler_->OnUncaughtException(browser, frame, context, exception, new HostStackTrace());
      }
    } else {
      Error("the script could not run");
    }
    context->Exit();
  }

  void Message(Cursor& in) {
    bool ok = false;
    CefRefPtr<HostBrowser> browser = ReadBrowser(in, true, ok);
    if (!ok)
      return;
    CefRefPtr<HostFrame> frame = ReadFrame(in, browser, true, ok);
    if (!ok)
      return;
    CefString name;
    if (!in.String(name))
      return Error("expected a message name");
    CefRefPtr<CefValue> arguments = in.Value();
    // Uses the cursor's own end test, so text after the list gives this same single error.
    if (!arguments || arguments->GetType() != VTYPE_LIST || !in.AtEnd())
      return Error("expected an argument list");
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
    // Entries move over from the back: each is then held by nothing else and is stored
    // as it is, not copied.
    CefRefPtr<CefListValue> list = arguments->GetList();
    // This is the message's own list, so filling it fills the message.
    CefRefPtr<CefListValue> target = message->GetArgumentList();
    target->SetSize(list->GetSize());
    while (list->GetSize() > 0) {
      size_t last = list->GetSize() - 1;
      CefRefPtr<CefValue> entry = list->GetValue(last);
      // Must come before the store: it drops the list's reference and leaves entry as the holder,
      // which is then moved on. For two entries the indexes run 1, 0, and removing from the end
      // shifts nothing.
      list->Remove(last);
      target->SetValue(last, std::move(entry));
    }
    // Without a handler the answer is "consumed false". Messages that the handler sends while it
    // runs are written before this answer.
    bool consumed =
        handler_ && handler_->OnProcessMessageReceived(browser, frame, PID_BROWSER, message);
    Write(consumed ? "consumed true" : "consumed false");
  }

  void Focus(Cursor& in) {
    bool ok = false;
    CefRefPtr<HostBrowser> browser = ReadBrowser(in, true, ok);
    if (!ok)
      return;
    CefRefPtr<HostFrame> frame = ReadFrame(in, browser, true, ok);
    if (!ok)
      return;
    std::string kind = in.Word();
    if (!AtEnd(in))
      return;
    // Stays null for "none". A missing or unknown word is refused before the handler is called.
    CefRefPtr<CefDOMNode> node;
    if (kind == "editable")
      node = new HostNode(true);
    else if (kind == "plain")
      node = new HostNode(false);
    else if (kind != "none")
      return Error("expected editable, plain or none");
    if (handler_)
      handler_->OnFocusedNodeChanged(browser, frame, node);
  }

  CefRefPtr<CefRenderProcessHandler> handler_;
  LineWriter writer_;
  std::map<int, CefRefPtr<HostBrowser>> browsers_;
  bool started_ = false;
  bool shut_down_ = false;
  bool released_ = false;  // the current command released a context
};

CefEngineHost::CefEngineHost(CefRefPtr<CefRenderProcessHandler> handler, LineWriter writer)
    : impl_(new Impl(handler, std::move(writer))) {}

// Runs while impl_ is still alive, since the handler may send messages through it as contexts are
// released.
CefEngineHost::~CefEngineHost() { impl_->Shutdown(); }

void CefEngineHost::Start() { impl_->Start(); }

void CefEngineHost::HandleLine(const std::string& line) { impl_->HandleLine(line); }

void CefEngineHost::Shutdown() { impl_->Shutdown(); }

void CefEngineHost::Run(std::istream& input) {
  Start();
  std::string line;
  while (std::getline(input, line)) {
    // getline removes only the newline, so input with CRLF line ends would otherwise leave a
    // carriage return on the last word.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    HandleLine(line);
  }
  Shutdown();
}
