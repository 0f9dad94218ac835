// Native functions, whose calls reach their CefV8Handler, and calls of script functions
// (see v8_engine.h).
#include <string>

#include "cef_v8.h"
#include "utf.h"
#include "v8_engine.h"

namespace cefimpl {
namespace {

// Index 0 holds the function being collected, and its heap pointer is the key under which
// CreateFunction registered the handler.
duk_ret_t FunctionFinalizer(duk_context* ctx) {
  if (Engine* engine = Engine::Current())
    engine->DropFunction(duk_get_heapptr(ctx, 0));
  return 0;
}

// Runs a native function; leaves its result (returns 1 or 0) or an error object
// (returns -1) on the stack. Nothing of it is left alive when the caller throws.
duk_ret_t TrampolineBody(duk_context* ctx) noexcept {
  try {
    Engine* engine = Engine::Current();
    if (!engine)
      return 0;
    // One C trampoline serves all native functions, so the running function's heap pointer is what
    // leads back to its handler.
    duk_push_current_function(ctx);
    void* function = duk_get_heapptr(ctx, -1);
    duk_pop(ctx);
    CefRefPtr<CefV8Handler> handler;
    CefString name;
    if (!engine->FindFunction(function, handler, name))
      return 0;

    // Taken before anything else is pushed, so it counts just the arguments of this call;
    // DUK_VARARGS neither pads nor cuts them.
    duk_idx_t count = duk_get_top(ctx);
    CefV8ValueList arguments;
    arguments.reserve(static_cast<size_t>(count));
    for (duk_idx_t i = 0; i < count; ++i)
      arguments.push_back(V8ValueImpl::FromStack(ctx, i));
    duk_push_this(ctx);
    CefRefPtr<CefV8Value> receiver = V8ValueImpl::FromStack(ctx, -1);
    duk_pop(ctx);

    CefRefPtr<CefV8Value> retval;
    CefString exception;
    // The local reference keeps the handler alive through Execute, even if its script function is
    // dropped meanwhile.
    bool handled = handler->Execute(name, receiver, arguments, retval, exception);
    // An exception text wins over both the return value and retval.
    if (!exception.empty()) {
      std::string message = Utf16ToCesu8(exception.ToString16());
      // Passed through "%s" so that a percent sign in the text is not read as a format.
      duk_push_error_object(ctx, DUK_ERR_ERROR, "%s", message.c_str());
      return -1;
    }
    // An unhandled call, or a handled one without retval, gives the script undefined.
    if (handled && retval) {
      V8ValueImpl::From(retval)->Push(ctx);
      return 1;
    }
    return 0;
  } catch (...) {
    duk_push_error_object(ctx, DUK_ERR_ERROR, "native function failed");
    return -1;
  }
}

// duk_throw jumps past destructors, so it is called here, once the body has returned and its
// strings and references are destroyed.
duk_ret_t Trampoline(duk_context* ctx) {
  duk_ret_t result = TrampolineBody(ctx);
  if (result < 0)
    return duk_throw(ctx);
  return result;
}

}  // namespace

CefString V8ValueImpl::GetFunctionName() {
  if (!IsFunction())
    return CefString();
  CefRefPtr<CefV8Handler> handler;
  CefString name;
  // A native function answers with the name it was created with; a script function is asked for
  // its "name" property, and a name that is no string gives an empty one.
  if (Engine::Current()->FindFunction(heapptr_, handler, name))
    return name;
  CefRefPtr<CefV8Value> value = GetValue(CefString("name"));
  return value ? value->GetStringValue() : CefString();
}

CefRefPtr<CefV8Handler> V8ValueImpl::GetFunctionHandler() {
  if (!IsFunction())
    return nullptr;
  CefRefPtr<CefV8Handler> handler;
  CefString name;
  Engine::Current()->FindFunction(heapptr_, handler, name);
  return handler;
}

CefRefPtr<CefV8Value> V8ValueImpl::Call(V8ContextImpl* context,
                                        CefRefPtr<CefV8Value> object,
                                        const CefV8ValueList& arguments) {
  // Cleared first, so that the exception tells of this call: a null result with an exception means
  // the script threw, one without means the call was not made.
  exception_ = nullptr;
  if (!IsFunction() || !context || !context->IsValid())
    return nullptr;
  duk_context* ctx = context->thread();
  // Room for the function, its receiver and the arguments, with two slots to spare: 3 arguments
  // push 5 values and ask for 7.
  if (!duk_check_stack(ctx, static_cast<duk_idx_t>(arguments.size()) + 4))
    return nullptr;
  Push(ctx);
  if (object)
    From(object)->Push(ctx);
  else
    duk_push_undefined(ctx);
  // A null argument becomes undefined rather than being skipped, so later ones keep their
  // positions.
  for (const auto& argument : arguments) {
    if (argument)
      From(argument)->Push(ctx);
    else
      duk_push_undefined(ctx);
  }
  // Either way the function, receiver and arguments are replaced by one value, the result or the
  // error, which must be popped.
  if (duk_pcall_method(ctx, static_cast<duk_idx_t>(arguments.size())) != DUK_EXEC_SUCCESS) {
    exception_ = MakeException(ctx, -1);
    duk_pop(ctx);
    return nullptr;
  }
  return PopValue(ctx);
}

CefRefPtr<CefV8Value> V8ValueImpl::ExecuteFunction(CefRefPtr<CefV8Value> object,
                                                   const CefV8ValueList& arguments) {
  return Call(V8ContextImpl::Current(), object, arguments);
}

CefRefPtr<CefV8Value> V8ValueImpl::ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                              CefRefPtr<CefV8Value> object,
                                                              const CefV8ValueList& arguments) {
  // A context that cannot be entered is not exited either, which keeps Enter and Exit paired.
  if (!context || !context->Enter())
    return nullptr;
  CefRefPtr<CefV8Value> result =
      Call(static_cast<V8ContextImpl*>(context.get()), object, arguments);
  context->Exit();
  return result;
}

}  // namespace cefimpl

// --- the static entry point of cef_v8.h that makes native functions --------------------

using cefimpl::Engine;
using cefimpl::V8ContextImpl;
using cefimpl::V8ValueImpl;

CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString& name,
                                                 CefRefPtr<CefV8Handler> handler) {
  V8ContextImpl* context = V8ContextImpl::Current();
  if (!context || !handler)
    return nullptr;
  duk_context* t = context->thread();
  duk_push_c_function(t, cefimpl::Trampoline, DUK_VARARGS);
  duk_push_string(t, "name");
  cefimpl::PushString(t, name);
  // The attributes given without their value flags are switched off: "name" ends up read-only and
  // hidden from enumeration, yet configurable.
  duk_def_prop(t, -3,
               DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_HAVE_WRITABLE | DUK_DEFPROP_HAVE_ENUMERABLE |
                   DUK_DEFPROP_SET_CONFIGURABLE | DUK_DEFPROP_FORCE);
  duk_push_c_function(t, cefimpl::FunctionFinalizer, 2);
  duk_set_finalizer(t, -2);
  // Registered while the stack still holds the function; FromStack then stashes it, so it stays
  // reachable across the pop.
  Engine::Current()->AddFunction(duk_get_heapptr(t, -1), handler, name);
  CefRefPtr<CefV8Value> value = V8ValueImpl::FromStack(t, -1);
  duk_pop(t);
  return value;
}
