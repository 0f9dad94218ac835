// Script contexts: a Duktape thread with a global environment of its own each
// (see v8_engine.h).
#include <iterator>

#include "cef_v8.h"
#include "v8_engine.h"

namespace cefimpl {
namespace {

// [window parent top] -> []: the names a browser window has for itself and its relatives.
duk_ret_t SafeSetUpWindow(duk_context* ctx, void*) {
  // A safe call shares its caller's value stack, so the three arguments are found from the top.
  // From Create the global object still lies at index 0, the top is 4 and window is 1, with parent
  // at 2 and top at 3.
  const duk_idx_t window = duk_get_top(ctx) - 3;
  // Writable and configurable are given but not set, so a script can neither reassign nor delete
  // these names, though it can enumerate them.
  const duk_uint_t fixed = DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_HAVE_WRITABLE |
                           DUK_DEFPROP_HAVE_CONFIGURABLE | DUK_DEFPROP_SET_ENUMERABLE;
  const char* const names[] = {"window", "self", "parent", "top"};
  const duk_idx_t values[] = {window, window, window + 1, window + 2};
  for (int i = 0; i < 4; ++i) {
    duk_push_string(ctx, names[i]);
    duk_dup(ctx, values[i]);
    duk_def_prop(ctx, window, fixed);
  }
  duk_del_prop_string(ctx, window, "Duktape");  // a page has no engine internals
  return 0;
}

}  // namespace

CefRefPtr<V8ContextImpl> V8ContextImpl::Create(CefRefPtr<CefBrowser> browser,
                                               CefRefPtr<CefFrame> frame,
                                               CefRefPtr<CefV8Value> parent_window,
                                               CefRefPtr<CefV8Value> top_window) {
  Engine* engine = Engine::Get();
  duk_context* main = engine->main();
  CefRefPtr<V8ContextImpl> context(new V8ContextImpl());
  context->generation_ = engine->CurrentGeneration();
  context->browser_ = browser;
  context->frame_ = frame;
  duk_push_thread_new_globalenv(main);
  context->thread_ = duk_get_context(main, -1);
  // The stash slot is what keeps the thread reachable once it is popped from the main stack;
  // without it the garbage collector could free the thread while thread_ still points at it.
  context->thread_slot_ = engine->Stash(main, -1);
  context->thread_stashed_ = true;
  duk_pop(main);

  duk_context* t = context->thread_;
  duk_push_global_object(t);
  context->global_ = V8ValueImpl::FromStack(t, -1);
  // The first global stays below as the fallback: with no parent or top given, the window becomes
  // its own, as in a top-level page. The index goes from -2 to -3 because the parent has been
  // pushed in between.
  duk_dup(t, -1);
  if (parent_window)
    V8ValueImpl::From(parent_window)->Push(t);
  else
    duk_dup(t, -2);
  if (top_window)
    V8ValueImpl::From(top_window)->Push(t);
  else
    duk_dup(t, -3);
  // An error thrown outside a protected call would end in the engine's fatal handler, which aborts
  // the process.
  duk_safe_call(t, SafeSetUpWindow, nullptr, 3, 0);
  duk_pop(t);
  return context;
}

V8ContextImpl::~V8ContextImpl() { Invalidate(); }

// Can run more than once, since the destructor calls it too; thread_stashed_ ensures the slot is
// given back a single time. The generation test matters after a restart: a context of generation 1
// must not free a slot number that generation 2 may have handed out again.
void V8ContextImpl::Invalidate() {
  valid_ = false;
  global_ = nullptr;
  if (thread_stashed_ && generation_ == Engine::CurrentGeneration()) {
    // Not while it runs: a context is entered only by the host and by calls made in it.
    Engine::Current()->Unstash(thread_slot_);
  }
  thread_stashed_ = false;
  thread_ = nullptr;
}

V8ContextImpl* V8ContextImpl::Current() {
  Engine* engine = Engine::Current();
  if (!engine || engine->entered().empty())
    return nullptr;
  return engine->entered().back().get();
}

// Generations start at 1 and the current one reads 0 during and after shutdown, so an old context
// can never match.
bool V8ContextImpl::IsValid() { return valid_ && generation_ == Engine::CurrentGeneration(); }

bool V8ContextImpl::Enter() {
  if (!IsValid())
    return false;
  Engine::Current()->entered().push_back(this);
  return true;
}

// Does not ask for validity, so a context invalidated while entered can still be removed.
bool V8ContextImpl::Exit() {
  Engine* engine = Engine::Current();
  if (!engine)
    return false;
  auto& entered = engine->entered();
  // Searches from the innermost entry and removes one: with A, B, A entered, leaving A gives A, B,
  // while leaving B gives A, A.
  for (auto it = entered.rbegin(); it != entered.rend(); ++it) {
    if (it->get() == this) {
      // The base of a reverse iterator lies one past its element, so the iterator is advanced
      // first to erase the element itself.
      entered.erase(std::next(it).base());
      return true;
    }
  }
  return false;
}

bool V8ContextImpl::Eval(const CefString& code,
                         const CefString& script_url,
                         int start_line,
                         CefRefPtr<CefV8Value>& retval,
                         CefRefPtr<CefV8Exception>& exception) {
  (void)start_line;  // Duktape numbers lines from the start of the text
  if (!Enter())
    return false;
  duk_context* t = thread_;
  bool ok = false;
  if (duk_check_stack(t, 4)) {
    PushString(t, code);
    PushString(t, script_url.empty() ? CefString("script") : script_url);
    // Whichever of the two steps fails leaves a single error value on top, so one branch serves
    // syntax and runtime errors alike.
    if (duk_pcompile(t, 0) == DUK_EXEC_SUCCESS && duk_pcall(t, 0) == DUK_EXEC_SUCCESS) {
      retval = PopValue(t);
      ok = true;
    } else {
      exception = MakeException(t, -1);
      duk_pop(t);
    }
  }
  // Reached on every path after a successful Enter, which keeps the entered list balanced.
  Exit();
  return ok;
}

}  // namespace cefimpl

// --- the static entry points of cef_v8.h for the current context ------------------------

using cefimpl::V8ContextImpl;

CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() { return V8ContextImpl::Current(); }
CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() { return V8ContextImpl::Current(); }
bool CefV8Context::InContext() { return V8ContextImpl::Current() != nullptr; }
