// Script values: primitives held by value, heap values by a slot in the engine's stash
// (see v8_engine.h).
#include <cmath>
#include <string>
#include <utility>

#include "cef_v8.h"
#include "utf.h"
#include "v8_engine.h"

namespace cefimpl {
namespace {

// NaN fails the range comparisons, 3.5 fails the floor test, and -0 is refused because an integer
// would lose its sign.
bool IsInt32(double d) {
  return d >= -2147483648.0 && d <= 2147483647.0 && d == std::floor(d) &&
         !(d == 0 && std::signbit(d));
}

// 5 passes both this and IsInt32, 3000000000 only this one, -1 only the other. The sign test is
// needed since -0 >= 0 holds.
bool IsUint32(double d) {
  return d >= 0 && d <= 4294967295.0 && d == std::floor(d) && !(d == 0 && std::signbit(d));
}

// ToUint32 of the ECMAScript standard.
uint32_t ToUint32(double d) {
  if (!std::isfinite(d))
    return 0;
  // Drops the fraction, then wraps modulo 2^32: 4294967298.5 gives 2, and -1 stays -1 in fmod
  // until the next step lifts it to 4294967295.
  double m = std::fmod(std::trunc(d), 4294967296.0);
  if (m < 0)
    m += 4294967296.0;
  return static_cast<uint32_t>(m);
}

// [value] -> [string]; udata: Object.prototype.toString of the first thread, which no page
// can reach or replace.
duk_ret_t SafeClassName(duk_context* ctx, void* udata) {
  // The stack grows to [value, function, value], the copy serving as receiver; the call leaves its
  // string on top, which is the one result returned.
  duk_push_heapptr(ctx, udata);
  duk_dup(ctx, -2);
  duk_call_method(ctx, 0);
  return 1;
}

}  // namespace

// The length is passed along, so a NUL inside the text does not end it. In CESU-8 each half of a
// surrogate pair takes three bytes, so a character beyond the basic plane takes six.
void PushString(duk_context* ctx, const CefString& s) {
  std::string cesu = Utf16ToCesu8(s.ToString16());
  duk_push_lstring(ctx, cesu.data(), cesu.size());
}

// Nothing is converted: a number at idx gives an empty string, not its digits.
CefString ReadString(duk_context* ctx, duk_idx_t idx) {
  duk_size_t size = 0;
  const char* data = duk_get_lstring(ctx, idx, &size);
  return data ? CefString(Cesu8ToUtf16(data, size)) : CefString();
}

// The value is wrapped before the pop, because a heap value must be in the stash before the stack
// lets go of it.
CefRefPtr<CefV8Value> PopValue(duk_context* ctx) {
  CefRefPtr<CefV8Value> result = V8ValueImpl::FromStack(ctx, -1);
  duk_pop(ctx);
  return result;
}

CefString ToText(const CefRefPtr<CefV8Value>& value) {
  Engine* engine = Engine::Current();
  if (!engine || !value)
    return CefString();
  duk_context* ctx = engine->WorkContext();
  V8ValueImpl::From(value)->Push(ctx);
  // Converts in place, so the single pop below suffices. Errors thrown by a page's own toString
  // are caught inside this call.
  duk_safe_to_string(ctx, -1);
  CefString text = ReadString(ctx, -1);
  duk_pop(ctx);
  return text;
}

// Such a value takes no slot and carries no generation that matters, so it can be made without a
// context and outlives the engine.
CefRefPtr<V8ValueImpl> V8ValueImpl::Primitive(Kind kind, bool b, double number, CefString string) {
  CefRefPtr<V8ValueImpl> value(new V8ValueImpl());
  value->kind_ = kind;
  value->bool_ = b;
  value->number_ = number;
  value->string_ = std::move(string);
  return value;
}

CefRefPtr<V8ValueImpl> V8ValueImpl::FromStack(duk_context* ctx, duk_idx_t idx) {
  // A negative index counts from the top and would name another value after the duk_dup below.
  idx = duk_normalize_index(ctx, idx);
  switch (duk_get_type(ctx, idx)) {
    case DUK_TYPE_NULL:
      return Primitive(Kind::kNull, false, 0, CefString());
    case DUK_TYPE_BOOLEAN:
      return Primitive(Kind::kBool, duk_get_boolean(ctx, idx) != 0, 0, CefString());
    case DUK_TYPE_NUMBER:
      return Primitive(Kind::kNumber, false, duk_get_number(ctx, idx), CefString());
    case DUK_TYPE_STRING:
      // Duktape reports symbols as strings, hence the extra test.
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
  value->generation_ = engine->CurrentGeneration();
  // The pointer serves to push and compare the value but does not keep it alive; the slot taken
  // next does that, until the destructor returns it.
  value->heapptr_ = duk_get_heapptr(ctx, idx);
  value->slot_ = engine->Stash(ctx, idx);
  value->is_object_ = duk_is_object(ctx, idx) && !duk_is_symbol(ctx, idx);
  value->is_array_ = value->is_object_ && duk_is_array(ctx, idx);
  value->is_function_ = duk_is_function(ctx, idx) != 0;
  // Typed arrays and views hold buffer data too, so the class name decides: a Uint8Array gives
  // "[object Uint8Array]" and is no array buffer.
  if (value->is_object_ && duk_is_buffer_data(ctx, idx)) {
    duk_dup(ctx, idx);
    // Success leaves the name and failure an error, one value in both cases, so the pop below is
    // unconditional.
    if (duk_safe_call(ctx, SafeClassName, engine->object_to_string(), 1, 1) == DUK_EXEC_SUCCESS) {
      const char* name = duk_get_string(ctx, -1);
      value->is_array_buffer_ = name && std::string(name) == "[object ArrayBuffer]";
    }
    duk_pop(ctx);
  }
  return value;
}

V8ValueImpl::~V8ValueImpl() {
  // After Shutdown the slot number means nothing, and in a later engine it could belong to another
  // value, so only a live value returns it.
  if (kind_ == Kind::kHeap && Alive())
    Engine::Current()->Unstash(slot_);
}

bool V8ValueImpl::Alive() const {
  return kind_ == Kind::kHeap && generation_ == Engine::CurrentGeneration();
}

// Exactly one value is pushed whatever the kind, which callers rely on when they count stack
// positions.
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

// Wraps like a script's bit operations: 3000000000 becomes -1294967296, and 2.9 becomes 2. A value
// that is no number gives 0, with no conversion of strings.
int32_t V8ValueImpl::GetIntValue() {
  return kind_ == Kind::kNumber ? static_cast<int32_t>(ToUint32(number_)) : 0;
}

uint32_t V8ValueImpl::GetUIntValue() { return kind_ == Kind::kNumber ? ToUint32(number_) : 0; }

// Compares without running script. Kinds must match, so the number 1 and the string "1" differ;
// NaN equals NaN, and 0 equals -0.
bool V8ValueImpl::IsSame(CefRefPtr<CefV8Value> that) {
  if (!that)
    return false;
  V8ValueImpl* other = From(that);
  // Comes before the liveness test, so even a value whose engine is gone is the same as itself.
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
      // Identity, not content: two objects with equal properties differ, while two wrappers of one
      // object are the same.
      return Alive() && other->Alive() && heapptr_ == other->heapptr_;
  }
  return false;
}

}  // namespace cefimpl

// --- the static entry points of cef_v8.h that make values --------------------------------

using cefimpl::V8ContextImpl;
using cefimpl::V8ValueImpl;

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() {
  return V8ValueImpl::Primitive(V8ValueImpl::Kind::kUndefined, false, 0, CefString());
}
CefRefPtr<CefV8Value> CefV8Value::CreateNull() {
  return V8ValueImpl::Primitive(V8ValueImpl::Kind::kNull, false, 0, CefString());
}
CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) {
  return V8ValueImpl::Primitive(V8ValueImpl::Kind::kBool, value, 0, CefString());
}
// Integers are kept as doubles, which hold all 32-bit values exactly. How a number was made is not
// remembered: CreateDouble(3.0) also answers IsInt.
CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32_t value) {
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
  // Accessors and interceptors are refused with null rather than ignored.
  if (!context || accessor || interceptor)
    return nullptr;
  // Made on the context's own thread, so the object gets its prototype from that context's
  // globals.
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
  // Setting the length creates no elements: CreateArray(3) has length 3, but HasValue(0) finds no
  // element of its own.
  duk_push_int(t, length);
  duk_put_prop_string(t, -2, "length");
  CefRefPtr<CefV8Value> value = V8ValueImpl::FromStack(t, -1);
  duk_pop(t);
  return value;
}
