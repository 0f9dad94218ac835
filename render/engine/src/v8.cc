// Script values and contexts over Duktape (see v8_engine.h).
//
// Duktape reports errors by a long jump. Every operation here that can run page code
// (getters, setters, proxies, conversions) therefore runs inside duk_safe_call or
// duk_pcall, in a plain function that holds no C++ objects; only running out of memory
// could jump elsewhere, and the heap's fatal handler ends the process then.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "cef_v8.h"
#include "utf.h"
#include "v8_engine.h"

namespace cefimpl {
namespace {

// The one engine of the process and the number of engines made so far. Each engine takes the next
// number, starting at 1, which leaves 0 free to mean that there is no usable engine.
Engine* g_engine = nullptr;
uint64_t g_generation = 0;

// Duktape can't continue after a fatal error and this handler must not return to it, hence the
// abort.
void FatalHandler(void*, const char* message) {
  std::fprintf(stderr, "script engine: fatal error: %s\n", message ? message : "");
  std::abort();
}

void PushString(duk_context* ctx, const CefString& s) {
  std::string cesu = Utf16ToCesu8(s.ToString16());
  duk_push_lstring(ctx, cesu.data(), cesu.size());
}

// Reads without converting, so no page code can run. Anything that isn't a string gives an empty
// result.
CefString ReadString(duk_context* ctx, duk_idx_t idx) {
  duk_size_t size = 0;
  const char* data = duk_get_lstring(ctx, idx, &size);
  return data ? CefString(Cesu8ToUtf16(data, size)) : CefString();
}

// Negative zero is excluded because an integer can't represent it. NaN fails the comparisons and
// the infinities fail the range.
bool IsInt32(double d) {
  return d >= -2147483648.0 && d <= 2147483647.0 && d == std::floor(d) &&
         !(d == 0 && std::signbit(d));
}

bool IsUint32(double d) {
  return d >= 0 && d <= 4294967295.0 && d == std::floor(d) && !(d == 0 && std::signbit(d));
}

// ToUint32 of the ECMAScript standard.
uint32_t ToUint32(double d) {
  if (!std::isfinite(d))
    return 0;
  // The remainder keeps the sign of its input, so negative values are moved up by 2^32: -1 becomes
  // 4294967295, while 4294967298 becomes 2.
  double m = std::fmod(std::trunc(d), 4294967296.0);
  if (m < 0)
    m += 4294967296.0;
  return static_cast<uint32_t>(m);
}

// --- safe-call bodies: plain functions over the value stack -----------------------------
// A safe call runs on the caller's frame: its arguments are the topmost values.

duk_ret_t SafeGetProp(duk_context* ctx, void*) {  // [obj key] -> [value]
  duk_get_prop(ctx, -2);
  return 1;
}

duk_ret_t SafeHasProp(duk_context* ctx, void*) {  // [obj key] -> [bool]
  duk_push_boolean(ctx, duk_has_prop(ctx, -2));
  return 1;
}

duk_ret_t SafeDelProp(duk_context* ctx, void*) {  // [obj key] -> [bool]
  duk_push_boolean(ctx, duk_del_prop(ctx, -2));
  return 1;
}

duk_ret_t SafePutProp(duk_context* ctx, void*) {  // [obj key value] -> []
  duk_put_prop(ctx, -3);
  return 0;
}

duk_ret_t SafeDefProp(duk_context* ctx, void* udata) {  // [obj key value] -> []
  duk_def_prop(ctx, -3, *static_cast<duk_uint_t*>(udata));
  return 0;
}

duk_ret_t SafeKeys(duk_context* ctx, void*) {  // [obj] -> [array of keys]
  // Own enumerable properties only, nothing inherited. The keys are gathered in an array made
  // here, which the caller can then read without running page code.
  duk_enum(ctx, -1, DUK_ENUM_OWN_PROPERTIES_ONLY);
  duk_push_array(ctx);
  duk_uarridx_t i = 0;
  while (duk_next(ctx, -2, 0))
    duk_put_prop_index(ctx, -2, i++);
  return 1;
}

duk_ret_t SafeLength(duk_context* ctx, void*) {  // [obj] -> [uint32]
  // Both the property read and the conversion can run page code when the object is a proxy, so
  // both belong inside the protected call.
  duk_get_prop_string(ctx, -1, "length");
  duk_push_uint(ctx, duk_to_uint32(ctx, -1));
  return 1;
}

// [value] -> [string]; udata: Object.prototype.toString of the first thread, which no page
// can reach or replace.
duk_ret_t SafeClassName(duk_context* ctx, void* udata) {
  // Pushes the function and then the value as its "this", which leaves the class text, such as
  // "[object ArrayBuffer]", on top.
  duk_push_heapptr(ctx, udata);
  duk_dup(ctx, -2);
  duk_call_method(ctx, 0);
  return 1;
}

// [thrown value] -> [its lineNumber, or undefined when it is no error object]
duk_ret_t SafeLineNumber(duk_context* ctx, void*) {
  if (duk_is_error(ctx, -1))
    duk_get_prop_string(ctx, -1, "lineNumber");
  else
    duk_push_undefined(ctx);
  return 1;
}

// [window parent top] -> []: the names a browser window has for itself and its relatives.
duk_ret_t SafeSetUpWindow(duk_context* ctx, void*) {
  // The body shares the caller's frame, so the three values are found by counting down from the
  // top and not from index 0.
  const duk_idx_t window = duk_get_top(ctx) - 3;
  // A HAVE flag without its value flag switches the attribute off: the four names are enumerable,
  // but scripts can neither assign nor reconfigure them.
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

// Runs when Duktape frees a function made by CreateFunction(). It may be called in the middle of a
// collection, so DropFunction() only sets the handler aside; releasing it here could free values
// and change the heap while it is being swept.
duk_ret_t FunctionFinalizer(duk_context* ctx) {
  if (Engine* engine = Engine::Current())
    engine->DropFunction(duk_get_heapptr(ctx, 0));
  return 0;
}

// Runs a native function; leaves its result (returns 1 or 0) or an error object
// (returns -1) on the stack. Nothing of it is left alive when the caller throws.
duk_ret_t TrampolineBody(duk_context* ctx) noexcept {
  // Nothing may leave this function as a C++ exception, since the frames above belong to Duktape,
  // which is C code. Failures are turned into an error object that Trampoline() throws.
  try {
    Engine* engine = Engine::Current();
    if (!engine)
      return 0;
    duk_push_current_function(ctx);
    // The address of the running function object is the key under which CreateFunction()
    // registered its handler.
    void* function = duk_get_heapptr(ctx, -1);
    duk_pop(ctx);
    CefRefPtr<CefV8Handler> handler;
    CefString name;
    // The handler is copied into a local reference, so it survives the call even if the script
    // drops the function meanwhile.
    if (!engine->FindFunction(function, handler, name))
      return 0;

    // With DUK_VARARGS the stack holds exactly the arguments passed. The count is taken before
    // "this" is pushed, which would otherwise be taken for one more.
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
    bool handled = handler->Execute(name, receiver, arguments, retval, exception);
    // An exception text takes precedence over the return value and any result. It is passed
    // through "%s" so that percent signs in it aren't read as format directives.
    if (!exception.empty()) {
      std::string message = Utf16ToCesu8(exception.ToString16());
      duk_push_error_object(ctx, DUK_ERR_ERROR, "%s", message.c_str());
      return -1;
    }
    if (handled && retval) {
      V8ValueImpl::From(retval)->Push(ctx);
      return 1;
    }
    // No result, or a handler that declined the call, shows up in the script as undefined.
    return 0;
  } catch (...) {
    duk_push_error_object(ctx, DUK_ERR_ERROR, "native function failed");
    return -1;
  }
}

// Throws only after the body has returned, because duk_throw() jumps out without running
// destructors. This function therefore holds nothing but an integer.
duk_ret_t Trampoline(duk_context* ctx) {
  duk_ret_t result = TrampolineBody(ctx);
  if (result < 0)
    return duk_throw(ctx);
  return result;
}

// Message and line are copied out of the thrown value, so the object holds no reference to the
// heap and stays usable after the engine is gone.
class V8ExceptionImpl : public CefV8Exception {
 public:
  V8ExceptionImpl(CefString message, int line) : message_(std::move(message)), line_(line) {}
  CefString GetMessage() override { return message_; }
  CefString GetScriptResourceName() override { return CefString(); }
  int GetLineNumber() override { return line_; }

 private:
  CefString message_;
  int line_;
  IMPLEMENT_REFCOUNTING(V8ExceptionImpl);
};

}  // namespace

// Describes the thrown value at idx and leaves the stack as it was; the caller still has to pop
// that value. The line stays 0 when the value is no error object or has no numeric lineNumber.
CefRefPtr<CefV8Exception> MakeException(duk_context* ctx, duk_idx_t idx) {
  // Made absolute first, since a negative index would point elsewhere after the pushes below.
  idx = duk_normalize_index(ctx, idx);
  int line = 0;
  duk_dup(ctx, idx);
  if (duk_safe_call(ctx, SafeLineNumber, nullptr, 1, 1) == DUK_EXEC_SUCCESS &&
      duk_is_number(ctx, -1)) {
    line = static_cast<int>(duk_get_number(ctx, -1));
  }
  duk_pop(ctx);
  // Works on a duplicate because the conversion replaces the value in place. duk_safe_to_string()
  // also copes with a toString that throws.
  duk_dup(ctx, idx);
  duk_safe_to_string(ctx, -1);
  CefString message = ReadString(ctx, -1);
  duk_pop(ctx);
  return new V8ExceptionImpl(message, line);
}

// Converts any value to text as a script would. If the conversion itself throws, the text
// describes that error instead.
CefString ToText(const CefRefPtr<CefV8Value>& value) {
  Engine* engine = Engine::Current();
  if (!engine || !value)
    return CefString();
  duk_context* ctx = engine->WorkContext();
  V8ValueImpl::From(value)->Push(ctx);
  duk_safe_to_string(ctx, -1);
  CefString text = ReadString(ctx, -1);
  duk_pop(ctx);
  return text;
}

// --- Engine -------------------------------------------------------------------------

Engine::Engine() {
  generation_ = ++g_generation;
  main_ = duk_create_heap(nullptr, nullptr, nullptr, nullptr, FatalHandler);
  if (!main_)
    FatalHandler(nullptr, "cannot create the heap");
  duk_push_heap_stash(main_);
  duk_push_array(main_);
  // The bare pointer is no reference to Duktape's collector; the entry in the heap stash is what
  // keeps the array alive and the pointer valid.
  refs_ = duk_get_heapptr(main_, -1);
  duk_put_prop_string(main_, -2, "refs");
  duk_get_global_string(main_, "Object");
  duk_get_prop_string(main_, -1, "prototype");
  duk_get_prop_string(main_, -1, "toString");
  // Fetched before any page code has run. Contexts get globals of their own, so a page that
  // replaces its toString doesn't affect this one.
  object_to_string_ = duk_get_heapptr(main_, -1);
  duk_put_prop_string(main_, -4, "toString");  // kept reachable in the stash
  duk_pop_3(main_);
}

Engine::~Engine() = default;

// Creates the engine on first use. Code that must not bring one into being, such as finalizers and
// destructors, asks Current() instead.
Engine* Engine::Get() {
  if (!g_engine)
    g_engine = new Engine();
  return g_engine;
}

Engine* Engine::Current() { return g_engine; }

uint64_t Engine::CurrentGeneration() {
  // Returns 0 during shutdown, which matches no value or context, so all of them count as dead
  // before the heap is destroyed.
  return g_engine && !g_engine->shutting_down_ ? g_engine->generation_ : 0;
}

void Engine::Shutdown() {
  Engine* engine = g_engine;
  if (!engine)
    return;
  engine->entered_.clear();
  engine->shutting_down_ = true;    // values and contexts stop touching the heap
  duk_destroy_heap(engine->main_);  // runs the finalizers, which only move handlers aside
  // Cleared only now, because the finalizers run by duk_destroy_heap() reach their handlers
  // through Current().
  g_engine = nullptr;
  // Handlers may hold values; with the engine gone, releasing them touches nothing.
  std::unordered_map<void*, Function> functions;
  // Moved to a local map, so that the destructors of handlers run while the engine's own map is
  // already empty.
  functions.swap(engine->functions_);
  functions.clear();
  engine->ReleaseDropped();
  delete engine;
}

// The thread of the innermost entered context, or the main one if none is entered or that context
// has been invalidated. All threads share one heap, so a value can be pushed on whichever is
// returned.
duk_context* Engine::WorkContext() const {
  if (!entered_.empty() && entered_.back()->thread())
    return entered_.back()->thread();
  return main_;
}

// Makes the value at idx reachable from the refs array, so that it isn't collected while C++ code
// holds its address. The most recently freed slot is reused first: with 3 and 7 free in that
// order, 7 is taken. Each slot must go back through Unstash() exactly once.
uint32_t Engine::Stash(duk_context* ctx, duk_idx_t idx) {
  uint32_t slot;
  if (!free_slots_.empty()) {
    slot = free_slots_.back();
    free_slots_.pop_back();
  } else {
    slot = next_slot_++;
  }
  idx = duk_normalize_index(ctx, idx);
  duk_push_heapptr(ctx, refs_);
  duk_dup(ctx, idx);
  duk_put_prop_index(ctx, -2, slot);
  duk_pop(ctx);
  return slot;
}

void Engine::Unstash(uint32_t slot) {
  if (shutting_down_)
    return;
  duk_context* ctx = WorkContext();
  duk_push_heapptr(ctx, refs_);
  // Overwriting with undefined drops the reference and lets the object be collected, while the
  // slot stays in the array for reuse.
  duk_push_undefined(ctx);
  duk_put_prop_index(ctx, -2, slot);
  duk_pop(ctx);
  free_slots_.push_back(slot);
}

void Engine::AddFunction(void* function, CefRefPtr<CefV8Handler> handler, const CefString& name) {
  functions_[function] = Function{handler, name};
}

bool Engine::FindFunction(void* function, CefRefPtr<CefV8Handler>& handler, CefString& name) const {
  auto it = functions_.find(function);
  if (it == functions_.end())
    return false;
  handler = it->second.handler;
  name = it->second.name;
  return true;
}

// The handler moves to dropped_ and waits for ReleaseDropped(), because this is called from a
// finalizer. An unknown address is ignored.
void Engine::DropFunction(void* function) {
  auto it = functions_.find(function);
  if (it == functions_.end())
    return;
  dropped_.push_back(it->second.handler);
  functions_.erase(it);
}

void Engine::CollectGarbage() {
  if (shutting_down_)
    return;
  duk_gc(main_, 0);
  duk_gc(main_, 0);  // the second pass frees what finalizers of the first let go
}

void Engine::ReleaseDropped() {
  // Releasing a handler can drop values and so run finalizers that add to the list.
  while (!dropped_.empty()) {
    std::vector<CefRefPtr<CefV8Handler>> batch;
    // The swap empties the list before any handler is released; the releases happen as batch goes
    // out of scope, and handlers added meanwhile are taken by the next round.
    batch.swap(dropped_);
  }
}

// --- V8ValueImpl --------------------------------------------------------------------

CefRefPtr<V8ValueImpl> V8ValueImpl::Primitive(Kind kind, bool b, double number, CefString string) {
  CefRefPtr<V8ValueImpl> value(new V8ValueImpl());
  value->kind_ = kind;
  value->bool_ = b;
  value->number_ = number;
  value->string_ = std::move(string);
  return value;
}

// Primitives are copied out and no longer depend on the heap. Objects, buffers and symbols are
// stashed, and the result refers to them by address. The stack is left unchanged in both cases.
CefRefPtr<V8ValueImpl> V8ValueImpl::FromStack(duk_context* ctx, duk_idx_t idx) {
  idx = duk_normalize_index(ctx, idx);
  switch (duk_get_type(ctx, idx)) {
    case DUK_TYPE_NULL:
      return Primitive(Kind::kNull, false, 0, CefString());
    case DUK_TYPE_BOOLEAN:
      return Primitive(Kind::kBool, duk_get_boolean(ctx, idx) != 0, 0, CefString());
    case DUK_TYPE_NUMBER:
      return Primitive(Kind::kNumber, false, duk_get_number(ctx, idx), CefString());
    case DUK_TYPE_STRING:
      if (!duk_is_symbol(ctx, idx))
        return Primitive(Kind::kString, false, 0, ReadString(ctx, idx));
      break;  // a symbol: kept like an object, but none of the tests holds
    case DUK_TYPE_OBJECT:
    case DUK_TYPE_BUFFER:
    case DUK_TYPE_LIGHTFUNC:
      break;
    default:  // undefined, none, pointers
      return Primitive(Kind::kUndefined, false, 0, CefString());
  }
  Engine* engine = Engine::Current();
  if (!engine)
    return Primitive(Kind::kUndefined, false, 0, CefString());
  CefRefPtr<V8ValueImpl> value(new V8ValueImpl());
  value->kind_ = Kind::kHeap;
  // Ties the value to this engine. After a shutdown the number no longer matches, and the address
  // and slot are not used again.
  value->generation_ = engine->CurrentGeneration();
  value->heapptr_ = duk_get_heapptr(ctx, idx);
  value->slot_ = engine->Stash(ctx, idx);
  value->is_object_ = duk_is_object(ctx, idx) && !duk_is_symbol(ctx, idx);
  value->is_array_ = value->is_object_ && duk_is_array(ctx, idx);
  value->is_function_ = duk_is_function(ctx, idx) != 0;
  // Typed arrays and other buffer objects pass this test too, so the class text decides whether it
  // is really an ArrayBuffer.
  if (value->is_object_ && duk_is_buffer_data(ctx, idx)) {
    duk_dup(ctx, idx);
    if (duk_safe_call(ctx, SafeClassName, engine->object_to_string(), 1, 1) == DUK_EXEC_SUCCESS) {
      const char* name = duk_get_string(ctx, -1);
      value->is_array_buffer_ = name && std::string(name) == "[object ArrayBuffer]";
    }
    duk_pop(ctx);
  }
  return value;
}

V8ValueImpl::~V8ValueImpl() {
  // A value that outlives its engine has no slot to give back.
  if (kind_ == Kind::kHeap && Alive())
    Engine::Current()->Unstash(slot_);
}

bool V8ValueImpl::Alive() const {
  return kind_ == Kind::kHeap && generation_ == Engine::CurrentGeneration();
}

// Pushes exactly one value in every case, which callers rely on when they count stack entries. An
// object from an engine that is gone becomes undefined.
void V8ValueImpl::Push(duk_context* ctx) const {
  switch (kind_) {
    case Kind::kUndefined:
      duk_push_undefined(ctx);
      break;
    case Kind::kNull:
      duk_push_null(ctx);
      break;
    case Kind::kBool:
      duk_push_boolean(ctx, bool_);
      break;
    case Kind::kNumber:
      duk_push_number(ctx, number_);
      break;
    case Kind::kString:
      PushString(ctx, string_);
      break;
    case Kind::kHeap:
      if (Alive())
        duk_push_heapptr(ctx, heapptr_);
      else
        duk_push_undefined(ctx);
      break;
  }
}

bool V8ValueImpl::IsValid() { return kind_ != Kind::kHeap || Alive(); }

bool V8ValueImpl::IsInt() { return kind_ == Kind::kNumber && IsInt32(number_); }

bool V8ValueImpl::IsUInt() { return kind_ == Kind::kNumber && IsUint32(number_); }

int32_t V8ValueImpl::GetIntValue() {
  // Going through ToUint32() makes large numbers wrap as in a script: 4294967295 becomes -1.
  // Fractions are cut off, so 3.7 gives 3, and NaN gives 0.
  return kind_ == Kind::kNumber ? static_cast<int32_t>(ToUint32(number_)) : 0;
}

uint32_t V8ValueImpl::GetUIntValue() { return kind_ == Kind::kNumber ? ToUint32(number_) : 0; }

// Never runs page code. Objects are the same only by identity, NaN equals NaN here, and 0 equals
// -0, which differs from both === and Object.is.
bool V8ValueImpl::IsSame(CefRefPtr<CefV8Value> that) {
  if (!that)
    return false;
  V8ValueImpl* other = From(that);
  if (other == this)
    return true;
  if (other->kind_ != kind_)
    return false;
  switch (kind_) {
    case Kind::kUndefined:
    case Kind::kNull:
      return true;
    case Kind::kBool:
      return bool_ == other->bool_;
    case Kind::kNumber:
      return number_ == other->number_ || (std::isnan(number_) && std::isnan(other->number_));
    case Kind::kString:
      return string_ == other->string_;
    case Kind::kHeap:
      return Alive() && other->Alive() && heapptr_ == other->heapptr_;
  }
  return false;
}

// Runs op on this object and the values the caller has pushed. On true the results are on the
// stack and the caller must pop them; on false the object, the arguments and the results are all
// gone, so callers need no cleanup.
bool V8ValueImpl::Safe(duk_safe_call_function op,
                       void* udata,
                       duk_idx_t pushed,
                       duk_idx_t results) {
  duk_context* ctx = Engine::Current()->WorkContext();
  // The object goes below the values already pushed by the caller.
  Push(ctx);
  // Callers push their arguments first, so the object has to move below them: with one argument,
  // [key obj] becomes [obj key].
  duk_insert(ctx, -(pushed + 1));
  if (duk_safe_call(ctx, op, udata, pushed + 1, results) == DUK_EXEC_SUCCESS)
    return true;
  // A failed call leaves as many values as a successful one, with the error among them.
  duk_pop_n(ctx, results);
  return false;
}

namespace {

// The thread to push arguments on before a call to V8ValueImpl::Safe.
duk_context* Work() { return Engine::Current()->WorkContext(); }

bool PopBool(duk_context* ctx) {
  bool result = duk_get_boolean(ctx, -1) != 0;
  duk_pop(ctx);
  return result;
}

CefRefPtr<CefV8Value> PopValue(duk_context* ctx) {
  CefRefPtr<CefV8Value> result = V8ValueImpl::FromStack(ctx, -1);
  duk_pop(ctx);
  return result;
}

}  // namespace

// Inherited properties count, as with the "in" operator. A proxy trap that throws gives false.
bool V8ValueImpl::HasValue(const CefString& key) {
  // Stack space is reserved before the first push, since these pushes happen outside a protected
  // call and overflowing the stack there would raise an error with nothing to catch it.
  if (!IsObject() || !duk_check_stack(Work(), 4))
    return false;
  PushString(Work(), key);
  return Safe(SafeHasProp, nullptr, 1, 1) && PopBool(Work());
}

bool V8ValueImpl::HasValue(int index) {
  if (!IsObject() || index < 0 || !duk_check_stack(Work(), 4))
    return false;
  duk_push_int(Work(), index);
  return Safe(SafeHasProp, nullptr, 1, 1) && PopBool(Work());
}

bool V8ValueImpl::DeleteValue(const CefString& key) {
  if (!IsObject() || !duk_check_stack(Work(), 4))
    return false;
  PushString(Work(), key);
  return Safe(SafeDelProp, nullptr, 1, 1) && PopBool(Work());
}

bool V8ValueImpl::DeleteValue(int index) {
  if (!IsObject() || index < 0 || !duk_check_stack(Work(), 4))
    return false;
  duk_push_int(Work(), index);
  return Safe(SafeDelProp, nullptr, 1, 1) && PopBool(Work());
}

// A missing property gives an undefined value, whereas null means that this is no object, that
// there was no stack space, or that a getter threw. The error itself is discarded.
CefRefPtr<CefV8Value> V8ValueImpl::GetValue(const CefString& key) {
  if (!IsObject() || !duk_check_stack(Work(), 4))
    return nullptr;
  PushString(Work(), key);
  if (!Safe(SafeGetProp, nullptr, 1, 1))
    return nullptr;
  return PopValue(Work());
}

CefRefPtr<CefV8Value> V8ValueImpl::GetValue(int index) {
  if (!IsObject() || index < 0 || !duk_check_stack(Work(), 4))
    return nullptr;
  duk_push_int(Work(), index);
  if (!Safe(SafeGetProp, nullptr, 1, 1))
    return nullptr;
  return PopValue(Work());
}

// Defines an own property instead of assigning one, so setters and inherited properties are not
// consulted.
bool V8ValueImpl::SetValue(const CefString& key,
                           CefRefPtr<CefV8Value> value,
                           CefV8PropertyAttribute attribute) {
  if (!IsObject() || !value || !duk_check_stack(Work(), 4))
    return false;
  // All HAVE flags are set, so an attribute not switched on below is switched off explicitly.
  // Read-only plus don't-delete, for example, leaves just the enumerable flag.
  duk_uint_t flags = DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_HAVE_WRITABLE |
                     DUK_DEFPROP_HAVE_ENUMERABLE | DUK_DEFPROP_HAVE_CONFIGURABLE;
  if (!(attribute & V8_PROPERTY_ATTRIBUTE_READONLY))
    flags |= DUK_DEFPROP_WRITABLE;
  if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM))
    flags |= DUK_DEFPROP_ENUMERABLE;
  if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE))
    flags |= DUK_DEFPROP_CONFIGURABLE;
  PushString(Work(), key);
  From(value)->Push(Work());
  return Safe(SafeDefProp, &flags, 2, 0);
}

// Unlike the keyed form this is a plain assignment, so setters and proxies of the page can run.
bool V8ValueImpl::SetValue(int index, CefRefPtr<CefV8Value> value) {
  if (!IsObject() || index < 0 || !value || !duk_check_stack(Work(), 4))
    return false;
  duk_push_int(Work(), index);
  From(value)->Push(Work());
  return Safe(SafePutProp, nullptr, 2, 0);
}

// Appends to keys without clearing it. On false nothing has been added.
bool V8ValueImpl::GetKeys(std::vector<CefString>& keys) {
  if (!IsObject() || !duk_check_stack(Work(), 4))
    return false;
  if (!Safe(SafeKeys, nullptr, 0, 1))
    return false;
  duk_context* ctx = Work();
  duk_size_t count = duk_get_length(ctx, -1);  // a plain array made above
  for (duk_size_t i = 0; i < count; ++i) {
    duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(i));
    keys.push_back(ReadString(ctx, -1));
    duk_pop(ctx);
  }
  duk_pop(ctx);
  return true;
}

int V8ValueImpl::GetArrayLength() {
  if (!IsArray() || !duk_check_stack(Work(), 4))
    return 0;
  if (!Safe(SafeLength, nullptr, 0, 1))
    return 0;
  double length = duk_get_number(Work(), -1);
  duk_pop(Work());
  // A script array can have up to 4294967295 elements, which an int can't hold, so larger lengths
  // are capped at 2147483647.
  return length > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                  : static_cast<int>(length);
}

CefString V8ValueImpl::GetFunctionName() {
  if (!IsFunction())
    return CefString();
  CefRefPtr<CefV8Handler> handler;
  CefString name;
  // A native function answers with the name it was registered under, which scripts can't change.
  // For other functions the "name" property is read, and that may run a getter.
  if (Engine::Current()->FindFunction(heapptr_, handler, name))
    return name;
  CefRefPtr<CefV8Value> value = GetValue(CefString("name"));
  return value ? value->GetStringValue() : CefString();
}

// Null for functions written in script, which have no entry in the engine's table.
CefRefPtr<CefV8Handler> V8ValueImpl::GetFunctionHandler() {
  if (!IsFunction())
    return nullptr;
  CefRefPtr<CefV8Handler> handler;
  CefString name;
  Engine::Current()->FindFunction(heapptr_, handler, name);
  return handler;
}

// Calls on the thread of the given context. A script error gives null and is kept in exception_,
// which is cleared first so that an old error isn't taken for one of this call.
CefRefPtr<CefV8Value> V8ValueImpl::Call(V8ContextImpl* context,
                                        CefRefPtr<CefV8Value> object,
                                        const CefV8ValueList& arguments) {
  exception_ = nullptr;
  if (!IsFunction() || !context || !context->IsValid())
    return nullptr;
  duk_context* ctx = context->thread();
  // Room for the arguments plus the function, its "this" and some spare.
  if (!duk_check_stack(ctx, static_cast<duk_idx_t>(arguments.size()) + 4))
    return nullptr;
  Push(ctx);
  if (object)
    From(object)->Push(ctx);
  else
    duk_push_undefined(ctx);
  for (const auto& argument : arguments) {
    if (argument)
      From(argument)->Push(ctx);
    else
      duk_push_undefined(ctx);
  }
  // Consumes function, "this" and arguments and leaves one value, the result or the error, so both
  // branches pop exactly one.
  if (duk_pcall_method(ctx, static_cast<duk_idx_t>(arguments.size())) != DUK_EXEC_SUCCESS) {
    exception_ = MakeException(ctx, -1);
    duk_pop(ctx);
    return nullptr;
  }
  return PopValue(ctx);
}

CefRefPtr<CefV8Value> V8ValueImpl::ExecuteFunction(CefRefPtr<CefV8Value> object,
                                                   const CefV8ValueList& arguments) {
  // With no context entered, Current() is null and so is the result.
  return Call(V8ContextImpl::Current(), object, arguments);
}

CefRefPtr<CefV8Value> V8ValueImpl::ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                              CefRefPtr<CefV8Value> object,
                                                              const CefV8ValueList& arguments) {
  // Entered so that native functions called from the script see this context as the current one.
  // Call() reports script errors by its result, so the Exit() below always balances this.
  if (!context || !context->Enter())
    return nullptr;
  CefRefPtr<CefV8Value> result =
      Call(static_cast<V8ContextImpl*>(context.get()), object, arguments);
  context->Exit();
  return result;
}

// --- V8ContextImpl ------------------------------------------------------------------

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
  // A thread with its own set of globals but the same heap: pages don't share built-ins, yet
  // objects can be passed between windows.
  duk_push_thread_new_globalenv(main);
  context->thread_ = duk_get_context(main, -1);
  // Without the stash the new thread would be collected once it is popped from the main stack.
  context->thread_slot_ = engine->Stash(main, -1);
  context->thread_stashed_ = true;
  duk_pop(main);

  duk_context* t = context->thread_;
  duk_push_global_object(t);
  context->global_ = V8ValueImpl::FromStack(t, -1);
  duk_dup(t, -1);
  if (parent_window)
    V8ValueImpl::From(parent_window)->Push(t);
  else
    duk_dup(t, -2);
  if (top_window)
    V8ValueImpl::From(top_window)->Push(t);
  else
    duk_dup(t, -3);
  duk_safe_call(t, SafeSetUpWindow, nullptr, 3, 0);
  duk_pop(t);
  return context;
}

V8ContextImpl::~V8ContextImpl() { Invalidate(); }

// Can be called repeatedly, and the destructor does so once more: the cleared flag ensures that
// the slot is returned just once. The slot is left alone if the engine is gone or shutting down.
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

bool V8ContextImpl::IsValid() { return valid_ && generation_ == Engine::CurrentGeneration(); }

bool V8ContextImpl::Enter() {
  if (!IsValid())
    return false;
  // The list holds a reference, so a context stays alive while entered. Each successful Enter()
  // needs one Exit().
  Engine::Current()->entered().push_back(this);
  return true;
}

// Removes the innermost entry of this context even when another was entered later: with A, B, A
// entered, Exit() on A leaves A, B. False means it wasn't entered.
bool V8ContextImpl::Exit() {
  Engine* engine = Engine::Current();
  if (!engine)
    return false;
  auto& entered = engine->entered();
  for (auto it = entered.rbegin(); it != entered.rend(); ++it) {
    if (it->get() == this) {
      // erase() needs a forward iterator, and the base of a reverse iterator points one element
      // past it, hence the step before the conversion.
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
    // duk_pcompile() expects the source below the file name. The placeholder name is used when the
    // script has no URL.
    PushString(t, script_url.empty() ? CefString("script") : script_url);
    // Compiling leaves either the function or a syntax error, and calling leaves the result or the
    // thrown error. There is one value to pop in each case, so a single branch serves both
    // failures.
    if (duk_pcompile(t, 0) == DUK_EXEC_SUCCESS && duk_pcall(t, 0) == DUK_EXEC_SUCCESS) {
      retval = PopValue(t);
      ok = true;
    } else {
      exception = MakeException(t, -1);
      duk_pop(t);
    }
  }
  Exit();
  return ok;
}

}  // namespace cefimpl

// --- the static entry points of cef_v8.h ---------------------------------------------

using cefimpl::Engine;
using cefimpl::V8ContextImpl;
using cefimpl::V8ValueImpl;

// The engine keeps one list of entered contexts, so the current and the entered context are the
// same here.
CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() { return V8ContextImpl::Current(); }
CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() { return V8ContextImpl::Current(); }
bool CefV8Context::InContext() { return V8ContextImpl::Current() != nullptr; }

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() {
  return V8ValueImpl::Primitive(V8ValueImpl::Kind::kUndefined, false, 0, CefString());
}
CefRefPtr<CefV8Value> CefV8Value::CreateNull() {
  return V8ValueImpl::Primitive(V8ValueImpl::Kind::kNull, false, 0, CefString());
}
CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) {
  return V8ValueImpl::Primitive(V8ValueImpl::Kind::kBool, value, 0, CefString());
}
CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32_t value) {
  // All numbers are kept as doubles, which hold every 32-bit integer exactly. Primitives need
  // neither an engine nor an entered context.
  return V8ValueImpl::Primitive(V8ValueImpl::Kind::kNumber, false, value, CefString());
}
CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32_t value) {
  return V8ValueImpl::Primitive(V8ValueImpl::Kind::kNumber, false, value, CefString());
}
CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value) {
  return V8ValueImpl::Primitive(V8ValueImpl::Kind::kNumber, false, value, CefString());
}
CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
  return V8ValueImpl::Primitive(V8ValueImpl::Kind::kString, false, 0, value);
}

CefRefPtr<CefV8Value> CefV8Value::CreateObject(CefRefPtr<CefV8Accessor> accessor,
                                               CefRefPtr<CefV8Interceptor> interceptor) {
  V8ContextImpl* context = V8ContextImpl::Current();
  // Objects are made on a context's thread so that they get that page's prototypes; without an
  // entered context there is none to use. Accessors and interceptors aren't supported and give
  // null too.
  if (!context || accessor || interceptor)
    return nullptr;
  duk_context* t = context->thread();
  duk_push_object(t);
  CefRefPtr<CefV8Value> value = V8ValueImpl::FromStack(t, -1);
  duk_pop(t);
  return value;
}

CefRefPtr<CefV8Value> CefV8Value::CreateArray(int length) {
  V8ContextImpl* context = V8ContextImpl::Current();
  if (!context || length < 0)
    return nullptr;
  duk_context* t = context->thread();
  duk_push_array(t);
  duk_push_int(t, length);
  // Sets the length without creating elements, so the array starts out with holes that read as
  // undefined.
  duk_put_prop_string(t, -2, "length");
  CefRefPtr<CefV8Value> value = V8ValueImpl::FromStack(t, -1);
  duk_pop(t);
  return value;
}

CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString& name,
                                                 CefRefPtr<CefV8Handler> handler) {
  V8ContextImpl* context = V8ContextImpl::Current();
  if (!context || !handler)
    return nullptr;
  duk_context* t = context->thread();
  duk_push_c_function(t, cefimpl::Trampoline, DUK_VARARGS);
  duk_push_string(t, "name");
  cefimpl::PushString(t, name);
  // Writable and enumerable are given without being set, so the name is read-only and hidden but
  // can still be redefined, as for ordinary functions.
  duk_def_prop(t, -3,
               DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_HAVE_WRITABLE | DUK_DEFPROP_HAVE_ENUMERABLE |
                   DUK_DEFPROP_SET_CONFIGURABLE | DUK_DEFPROP_FORCE);
  duk_push_c_function(t, cefimpl::FunctionFinalizer, 2);
  // Attached before the handler is registered, so the table entry is removed when the function is
  // collected and its address can't later match another object.
  duk_set_finalizer(t, -2);
  // Trampoline() finds the handler by this address, so a registration must exist before a script
  // can call the function.
  Engine::Current()->AddFunction(duk_get_heapptr(t, -1), handler, name);
  CefRefPtr<CefV8Value> value = V8ValueImpl::FromStack(t, -1);
  duk_pop(t);
  return value;
}
