// The renderer half of the message router (see wrapper/cef_message_router.h).
#include <map>
#include <utility>
#include <vector>

#include "wrapper/cef_message_router.h"

namespace {

// Declared early because the handler stores a pointer to it, while Execute() needs the full class
// and is therefore defined after it.
class Router;

// Serves both window functions; refers back to its router without owning it.
class RouterFunctionHandler : public CefV8Handler {
 public:
  explicit RouterFunctionHandler(Router* router) : router_(router) {}
  // Called from the router's destructor. Function objects in a page can keep this handler alive
  // longer than the router, so the pointer is cleared and Execute() tests it on each call.
  void Detach() { router_ = nullptr; }

  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override;

 private:
  // A plain pointer on purpose: the router holds a counted reference to the handler, and one in
  // the other direction would form a cycle that keeps both alive.
  Router* router_;
  IMPLEMENT_REFCOUNTING(RouterFunctionHandler);
};

// Keeps the queries that scripts have started until a reply, a cancel or the end of their context
// settles them. Contexts get integer ids because a message to the browser process can carry a
// number but not a context; a reply brings back the same pair of ids and so finds its callbacks.
class Router : public CefMessageRouterRendererSide {
 public:
  // The message names come from the configured function names, so a query function named "ask"
  // sends and expects "askMsg". The browser side has to derive the same names. The handler only
  // stores the pointer here, so passing it from the initializer list is fine.
  explicit Router(const CefMessageRouterConfig& config)
      : config_(config),
        query_message_(config.js_query_function.ToString() + "Msg"),
        cancel_message_(config.js_cancel_function.ToString() + "Msg"),
        handler_(new RouterFunctionHandler(this)) {}
  ~Router() override { handler_->Detach(); }

  // A given context decides alone and the browser is then ignored. Without a context the browser
  // filters, and with neither every query that still has a known context counts.
  int GetPendingCount(CefRefPtr<CefBrowser> browser, CefRefPtr<CefV8Context> context) override {
    int count = 0;
    for (const auto& entry : queries_) {
      const Context* owner = FindById(entry.first.first);
      if (!owner)
        continue;
      if (context ? owner->context->IsSame(context)
                  : (!browser || (owner->browser && owner->browser->IsSame(browser))))
        ++count;
    }
    return count;
  }

  // Must run while the context is entered: CreateFunction() makes its function in the current
  // context and returns null when there is none, in which case the name is left out of the window.
  void OnContextCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override {
    // A context announced twice keeps its first id, so queries already pending under that id stay
    // reachable.
    if (!context || Find(context))
      return;
    contexts_.push_back(Context{next_context_id_++, context, browser, frame});
    CefRefPtr<CefV8Value> window = context->GetGlobal();
    // With all three attributes set, a page can neither overwrite nor delete the functions, and
    // they don't appear when it enumerates its window.
    const CefV8PropertyAttribute fixed = V8_PROPERTY_ATTRIBUTE_READONLY |
                                         V8_PROPERTY_ATTRIBUTE_DONTENUM |
                                         V8_PROPERTY_ATTRIBUTE_DONTDELETE;
    for (const CefString& name : {config_.js_query_function, config_.js_cancel_function}) {
      CefRefPtr<CefV8Value> function = CefV8Value::CreateFunction(name, handler_);
      if (function)
        window->SetValue(name, function, fixed);
    }
  }

  void OnContextReleased(CefRefPtr<CefBrowser>,
                         CefRefPtr<CefFrame>,
                         CefRefPtr<CefV8Context> context) override {
    const Context* owner = Find(context);
    if (!owner)
      return;
    int id = owner->id;
    bool had_queries = false;
    for (auto it = queries_.begin(); it != queries_.end();) {
      if (it->first.first == id) {
        it = queries_.erase(it);
        had_queries = true;
      } else {
        ++it;
      }
    }
    // One cancel with request id -1 stands for all queries of the context. It goes out before the
    // entry is erased below, because owner points into contexts_.
    if (had_queries)
      SendCancel(*owner, -1);
    for (auto it = contexts_.begin(); it != contexts_.end(); ++it) {
      if (it->id == id) {
        contexts_.erase(it);
        break;
      }
    }
  }

  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>,
                                CefRefPtr<CefFrame>,
                                CefProcessId,
                                CefRefPtr<CefProcessMessage> message) override {
    // False leaves messages with other names to other receivers. From here on the message counts
    // as handled, even when it is malformed or its query is no longer pending.
    if (!message || message->GetName().ToString() != query_message_)
      return false;
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    // A reply holds context id, request id and success flag, followed by the response string on
    // success or by an error code and an error text on failure.
    if (args->GetSize() < 3 || args->GetType(0) != VTYPE_INT || args->GetType(1) != VTYPE_INT ||
        args->GetType(2) != VTYPE_BOOL)
      return true;
    auto key = std::make_pair(args->GetInt(0), args->GetInt(1));
    auto it = queries_.find(key);
    const Context* owner = FindById(key.first);
    // A reply can cross a cancel or the release of its context on the way; it then finds no entry
    // and is dropped.
    if (it == queries_.end() || !owner)
      return true;
    bool success = args->GetBool(2);
    // Copied because the entry may be erased next, and because the callback can itself start or
    // cancel queries and so change the map. A persistent query stays for further successes, but a
    // failure ends it like any other.
    PendingQuery query = it->second;
    if (!success || !query.persistent)
      queries_.erase(it);

    // A reference of its own keeps the context for the Exit() below, whatever the callback does to
    // contexts_; owner is not used after this line.
    CefRefPtr<CefV8Context> context = owner->context;
    CefRefPtr<CefV8Value> callback = success ? query.on_success : query.on_failure;
    if (!callback || !context->Enter())
      return true;
    CefV8ValueList callback_args;
    if (success) {
      callback_args.push_back(CefV8Value::CreateString(args->GetString(3)));
    } else {
      callback_args.push_back(CefV8Value::CreateInt(args->GetInt(3)));
      callback_args.push_back(CefV8Value::CreateString(args->GetString(4)));
    }
    // A script error in the callback comes back as a null result, not as a C++ exception, so
    // Exit() is still reached. The result itself is ignored.
    callback->ExecuteFunction(nullptr, callback_args);
    context->Exit();
    return true;
  }

  // The query function: one object with "request" and optional callbacks and flag.
  bool RunQuery(const CefV8ValueList& arguments,
                CefRefPtr<CefV8Value>& retval,
                CefString& exception) {
    // The calling page is identified by the current context, not by anything it passes in. Errors
    // are reported through the exception text, which the caller turns into a thrown script error;
    // the return value stays true.
    const Context* owner = Find(CefV8Context::GetCurrentContext());
    if (!owner) {
      exception = "Invalid context";
      return true;
    }
    if (arguments.size() != 1 || !arguments[0]->IsObject()) {
      exception = "Invalid arguments; expecting a single object";
      return true;
    }
    CefRefPtr<CefV8Value> arg = arguments[0];
    CefRefPtr<CefV8Value> request = arg->GetValue("request");
    if (!request || !request->IsString()) {
      exception =
          "Invalid arguments; object member 'request' is required and must have type string";
      return true;
    }
    PendingQuery query;
    // Everything is checked before an id is taken or an entry made, so a rejected call leaves no
    // trace.
    if (!OptionalFunction(arg, "onSuccess", query.on_success, exception) ||
        !OptionalFunction(arg, "onFailure", query.on_failure, exception))
      return true;
    CefRefPtr<CefV8Value> persistent = arg->GetValue("persistent");
    if (persistent && !persistent->IsUndefined() && !persistent->IsNull()) {
      if (!persistent->IsBool()) {
        exception = "Invalid arguments; object member 'persistent' must have type boolean";
        return true;
      }
      query.persistent = persistent->GetBoolValue();
    }
    int request_id = next_request_id_++;
    // Recorded before the message is sent, so the entry is there however soon the reply comes.
    queries_[std::make_pair(owner->id, request_id)] = query;

    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(query_message_);
    CefRefPtr<CefListValue> list = message->GetArgumentList();
    list->SetInt(0, owner->id);
    list->SetInt(1, request_id);
    list->SetString(2, request->GetStringValue());
    list->SetBool(3, query.persistent);
    if (owner->frame)
      owner->frame->SendProcessMessage(PID_BROWSER, message);
    retval = CefV8Value::CreateInt(request_id);
    return true;
  }

  // The cancel function: one request id; true when a pending query of this context went.
  bool RunCancel(const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval,
                 CefString& exception) {
    const Context* owner = Find(CefV8Context::GetCurrentContext());
    if (!owner) {
      exception = "Invalid context";
      return true;
    }
    if (arguments.size() != 1 || !arguments[0]->IsInt()) {
      exception = "Invalid arguments; expecting a single integer";
      return true;
    }
    // The key includes the caller's own context id, so a page can't cancel for another: if request
    // 5 belongs to context 1, a call from context 2 looks for (2, 5), finds nothing and returns
    // false. A cancelled query gets neither of its callbacks.
    bool cancelled = queries_.erase(std::make_pair(owner->id, arguments[0]->GetIntValue())) != 0;
    if (cancelled)
      SendCancel(*owner, arguments[0]->GetIntValue());
    retval = CefV8Value::CreateBool(cancelled);
    return true;
  }

  const CefMessageRouterConfig& config() const { return config_; }

 private:
  struct Context {
    int id;
    CefRefPtr<CefV8Context> context;
    CefRefPtr<CefBrowser> browser;
    CefRefPtr<CefFrame> frame;
  };
  struct PendingQuery {
    CefRefPtr<CefV8Value> on_success;
    CefRefPtr<CefV8Value> on_failure;
    bool persistent = false;
  };

  // Compares with IsSame(), since two references may be different wrappers of one context. The
  // returned pointer goes into the vector and holds only until contexts_ changes.
  const Context* Find(const CefRefPtr<CefV8Context>& context) const {
    if (!context)
      return nullptr;
    for (const auto& entry : contexts_) {
      if (entry.context->IsSame(context))
        return &entry;
    }
    return nullptr;
  }
  const Context* FindById(int id) const {
    for (const auto& entry : contexts_) {
      if (entry.id == id)
        return &entry;
    }
    return nullptr;
  }

  // Missing, undefined and null all mean "not given" and leave out untouched. So does a getter
  // that throws, because GetValue() then returns null. Only a value of another type is an error.
  static bool OptionalFunction(const CefRefPtr<CefV8Value>& object,
                               const char* name,
                               CefRefPtr<CefV8Value>& out,
                               CefString& exception) {
    CefRefPtr<CefV8Value> value = object->GetValue(name);
    if (!value || value->IsUndefined() || value->IsNull())
      return true;
    if (!value->IsFunction()) {
      exception =
          std::string("Invalid arguments; object member '") + name + "' must have type function";
      return false;
    }
    out = value;
    return true;
  }

  // Request id -1 cancels everything the context has pending; it can't clash with a real id, as
  // those count up from 1.
  void SendCancel(const Context& owner, int request_id) {
    if (!owner.frame)
      return;
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(cancel_message_);
    message->GetArgumentList()->SetInt(0, owner.id);
    message->GetArgumentList()->SetInt(1, request_id);
    owner.frame->SendProcessMessage(PID_BROWSER, message);
  }

  CefMessageRouterConfig config_;
  std::string query_message_;
  std::string cancel_message_;
  CefRefPtr<RouterFunctionHandler> handler_;
  std::vector<Context> contexts_;
  std::map<std::pair<int, int>, PendingQuery> queries_;  // by context id and request id
  int next_context_id_ = 1;
  int next_request_id_ = 1;
  IMPLEMENT_REFCOUNTING(Router);
};

// Both functions share this handler and are told apart by the name they were created with. If both
// were configured with the same name, the query function would win.
bool RouterFunctionHandler::Execute(const CefString& name,
                                    CefRefPtr<CefV8Value>,
                                    const CefV8ValueList& arguments,
                                    CefRefPtr<CefV8Value>& retval,
                                    CefString& exception) {
  if (!router_)
    return false;  // the router is gone; the call does nothing
  if (name == router_->config().js_query_function)
    return router_->RunQuery(arguments, retval, exception);
  if (name == router_->config().js_cancel_function)
    return router_->RunCancel(arguments, retval, exception);
  return false;
}

}  // namespace

CefRefPtr<CefMessageRouterRendererSide> CefMessageRouterRendererSide::Create(
    const CefMessageRouterConfig& config) {
  return new Router(config);
}
