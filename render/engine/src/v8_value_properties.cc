// The properties of object values, each read and write in a safe call (see v8_engine.h).
#include <limits>

#include "cef_v8.h"
#include "v8_engine.h"

namespace cefimpl {
namespace {

// Safe-call bodies: plain functions over the value stack.

duk_ret_t SafeGetProp(duk_context* ctx, void*) {  // [obj key] -> [value]
  // Consumes the key and may run a getter or proxy. A missing property gives undefined, which is a
  // success.
  duk_get_prop(ctx, -2);
  return 1;
}

duk_ret_t SafeHasProp(duk_context* ctx, void*) {  // [obj key] -> [bool]
  // Inherited properties count too, as with the script operator "in".
  duk_push_boolean(ctx, duk_has_prop(ctx, -2));
  return 1;
}

duk_ret_t SafeDelProp(duk_context* ctx, void*) {  // [obj key] -> [bool]
  // Deleting a key that does not exist yields true, as in script.
  duk_push_boolean(ctx, duk_del_prop(ctx, -2));
  return 1;
}

duk_ret_t SafePutProp(duk_context* ctx, void*) {  // [obj key value] -> []
  // An ordinary assignment, so setters run and the usual array length rules apply.
  duk_put_prop(ctx, -3);
  return 0;
}

duk_ret_t SafeDefProp(duk_context* ctx, void* udata) {  // [obj key value] -> []
  // Defines the property on the object itself instead of assigning, so an existing setter is
  // replaced, not called. udata points at the caller's flags, which outlive the call.
  duk_def_prop(ctx, -3, *static_cast<duk_uint_t*>(udata));
  return 0;
}

duk_ret_t SafeKeys(duk_context* ctx, void*) {  // [obj] -> [array of keys]
  duk_enum(ctx, -1, DUK_ENUM_OWN_PROPERTIES_ONLY);
  duk_push_array(ctx);
  duk_uarridx_t i = 0;
  // The stack is [obj, enumerator, array]. duk_next pushes a key, which the store consumes, and
  // pushes nothing at the end, so the array is on top again.
  while (duk_next(ctx, -2, 0))
    duk_put_prop_index(ctx, -2, i++);
  return 1;
}

duk_ret_t SafeLength(duk_context* ctx, void*) {  // [obj] -> [uint32]
  duk_get_prop_string(ctx, -1, "length");
  // The conversion can run page code when "length" is an object, so it belongs inside the safe
  // call.
  duk_push_uint(ctx, duk_to_uint32(ctx, -1));
  return 1;
}

// The thread to push arguments on before a call to V8ValueImpl::Safe.
duk_context* Work() { return Engine::Current()->WorkContext(); }

bool PopBool(duk_context* ctx) {
  bool result = duk_get_boolean(ctx, -1) != 0;
  duk_pop(ctx);
  return result;
}

}  // namespace

bool V8ValueImpl::Safe(duk_safe_call_function op,
                       void* udata,
                       duk_idx_t pushed,
                       duk_idx_t results) {
  duk_context* ctx = Engine::Current()->WorkContext();
  // The object goes below the values already pushed by the caller.
  Push(ctx);
  // With one value pushed, [key, obj] becomes [obj, key]; with none, the object stays where it is.
  // The bodies above count on this order.
  duk_insert(ctx, -(pushed + 1));
  if (duk_safe_call(ctx, op, udata, pushed + 1, results) == DUK_EXEC_SUCCESS)
    return true;
  // On failure the error fills the result slots, which are cleared here. Callers therefore pop
  // results only after true.
  duk_pop_n(ctx, results);
  return false;
}

bool V8ValueImpl::HasValue(const CefString& key) {
  // IsObject must be tested first: it fails once the engine is gone, and Work() needs an engine.
  if (!IsObject() || !duk_check_stack(Work(), 4))
    return false;
  PushString(Work(), key);
  // PopBool runs only if Safe succeeded, for otherwise no result is left to pop.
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

// Null means that the value is no object or that reading threw; a property that is merely absent
// comes back as an undefined value.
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

bool V8ValueImpl::SetValue(const CefString& key,
                           CefRefPtr<CefV8Value> value,
                           CefV8PropertyAttribute attribute) {
  if (!IsObject() || !value || !duk_check_stack(Work(), 4))
    return false;
  // The HAVE flags make each attribute explicit, so one not switched on below is switched off,
  // also on an existing property. READONLY alone gives a property that is enumerable and
  // configurable but not writable.
  duk_uint_t flags = DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_HAVE_WRITABLE |
                     DUK_DEFPROP_HAVE_ENUMERABLE | DUK_DEFPROP_HAVE_CONFIGURABLE;
  if (!(attribute & V8_PROPERTY_ATTRIBUTE_READONLY))
    flags |= DUK_DEFPROP_WRITABLE;
  if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM))
    flags |= DUK_DEFPROP_ENUMERABLE;
  if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE))
    flags |= DUK_DEFPROP_CONFIGURABLE;
  // Key first, then value: Safe puts the object beneath both, giving the [obj, key, value] that
  // SafeDefProp expects.
  PushString(Work(), key);
  From(value)->Push(Work());
  return Safe(SafeDefProp, &flags, 2, 0);
}

// Unlike the overload for names, this one assigns, so it takes no attributes and can trigger a
// setter.
bool V8ValueImpl::SetValue(int index, CefRefPtr<CefV8Value> value) {
  if (!IsObject() || index < 0 || !value || !duk_check_stack(Work(), 4))
    return false;
  duk_push_int(Work(), index);
  From(value)->Push(Work());
  return Safe(SafePutProp, nullptr, 2, 0);
}

bool V8ValueImpl::GetKeys(std::vector<CefString>& keys) {
  if (!IsObject() || !duk_check_stack(Work(), 4))
    return false;
  if (!Safe(SafeKeys, nullptr, 0, 1))
    return false;
  duk_context* ctx = Work();
  duk_size_t count = duk_get_length(ctx, -1);  // a plain array made above
  // Keys are appended to what the caller's vector already holds. Only the object's own enumerable
  // ones are listed.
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
  // Read as a double because an array can be longer than an int can say: 4294967295 is reported as
  // 2147483647.
  double length = duk_get_number(Work(), -1);
  duk_pop(Work());
  return length > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                  : static_cast<int>(length);
}

}  // namespace cefimpl
