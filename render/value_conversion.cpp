/*
 * Converts values in both directions by recursive descent. On the way from script, one ToCefState
 * travels through the whole recursion and carries the ancestors and the remaining budgets, so the
 * limits hold for the conversion in total and not for each branch. The way back to script is
 * bounded by depth alone, since it keeps no such state.
 */
#include "value_conversion.h"

#include <vector>

namespace {

struct ToCefState {
  std::vector<CefRefPtr<CefV8Value>> path;  // the objects being converted, outermost first
  size_t budget = kMaxConvertedValues;      // values still to be converted
  size_t text_budget = kMaxConvertedText;   // code units of strings and keys still allowed
};

// Takes size code units from the text budget; false (and nothing taken) when they do not fit.
bool TakeText(ToCefState& state, size_t size) {
  // Compared before subtracting, since the unsigned budget would otherwise wrap round to a huge
  // value.
  if (size > state.text_budget)
    return false;
  state.text_budget -= size;
  return true;
}

// Compares with ancestors only. In {a: x, b: x} the object x is converted twice, in full; only an
// object that contains itself becomes null. The search stays short because the path is bounded by
// the depth limit.
bool OnPath(const ToCefState& state, const CefRefPtr<CefV8Value>& value) {
  for (const auto& ancestor : state.path) {
    if (ancestor->IsSame(value))
      return true;
  }
  return false;
}

void ToCef(const CefRefPtr<CefV8Value>& value, int depth, ToCefState& state, CefValue& out);

// Containers are filled in place, through the entries that the tree hands out, so that no
// subtree is copied on its way up.
void ToCefContainer(const CefRefPtr<CefV8Value>& value,
                    int depth,
                    ToCefState& state,
                    CefValue& out) {
  if (value->IsArray()) {
    int length = value->GetArrayLength();
    // Checked before the list is sized, so a huge sparse array costs no allocation. The array
    // itself has already used one unit: at the top, 999999 elements fit and 1000000 give null.
    if (static_cast<size_t>(length) > state.budget) {
      out.SetNull();
      return;
    }
    out.SetList(CefListValue::Create());
    CefRefPtr<CefListValue> list = out.GetList();
    list->SetSize(static_cast<size_t>(length));  // null entries
    for (int i = 0; i < length; ++i)
      ToCef(value->GetValue(i), depth + 1, state, *list->GetValue(static_cast<size_t>(i)));
    return;
  }
  std::vector<CefString> keys;
  value->GetKeys(keys);
  out.SetDictionary(CefDictionaryValue::Create());
  CefRefPtr<CefDictionaryValue> dictionary = out.GetDictionary();
  for (const CefString& key : keys) {
    if (!TakeText(state, key.size()))
      continue;
    // The entry must exist before GetValue can hand it out for filling. It also leaves null behind
    // when ToCef sets nothing, as for an array buffer.
    dictionary->SetNull(key);
    ToCef(value->GetValue(key), depth + 1, state, *dictionary->GetValue(key));
  }
}

// Leaves out as it is (invalid at the top, null inside a container) when nothing is set.
void ToCef(const CefRefPtr<CefV8Value>& value, int depth, ToCefState& state, CefValue& out) {
  if (!value)
    return;
  // The top value has depth 0, so a value at depth 128 is still converted and one at 129 becomes
  // null.
  if (state.budget == 0 || depth > kMaxConversionDepth) {
    out.SetNull();
    return;
  }
  --state.budget;
  // The order of the tests matters: arrays and array buffers are objects too, so they must be
  // recognised before the general object case.
  if (value->IsNull() || value->IsUndefined()) {
    out.SetNull();
  } else if (value->IsBool()) {
    out.SetBool(value->GetBoolValue());
  } else if (value->IsInt()) {
    out.SetInt(value->GetIntValue());
  } else if (value->IsUInt() || value->IsDouble()) {
    // The tree has no unsigned type; a double holds any 32-bit unsigned value exactly, for example
    // 3000000000, which an int could not.
    out.SetDouble(value->GetDoubleValue());
  } else if (value->IsString()) {
    CefString text = value->GetStringValue();
    if (TakeText(state, text.size()))
      out.SetString(text);
    else
      out.SetNull();
  } else if (value->IsArrayBuffer()) {
    // nothing set: the buffer's bytes are not carried
  } else if (value->IsArray() || value->IsObject()) {
    if (OnPath(state, value)) {
      out.SetNull();
    } else {
      // On the path only while its members are converted; without the pop, a later sibling that
      // refers to the same object would be taken for a cycle.
      state.path.push_back(value);
      ToCefContainer(value, depth, state, out);
      state.path.pop_back();
    }
  } else {
    out.SetNull();
  }
}

CefRefPtr<CefV8Value> ToV8(const CefRefPtr<CefValue>& value, int depth) {
  // The depth limit also ends the recursion here; containers pass depth + 1 to their members.
  if (!value || depth > kMaxConversionDepth)
    return CefV8Value::CreateNull();
  switch (value->GetType()) {
    case VTYPE_INVALID:
      return CefV8Value::CreateUndefined();
    case VTYPE_NULL:
      return CefV8Value::CreateNull();
    case VTYPE_BOOL:
      return CefV8Value::CreateBool(value->GetBool());
    case VTYPE_INT:
      return CefV8Value::CreateInt(value->GetInt());
    case VTYPE_DOUBLE:
      return CefV8Value::CreateDouble(value->GetDouble());
    case VTYPE_STRING:
      return CefV8Value::CreateString(value->GetString());
    case VTYPE_DICTIONARY: {
      CefRefPtr<CefDictionaryValue> dictionary = value->GetDictionary();
      CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
      // Creation can fail, for instance when no context is entered; the container then becomes
      // null and its members are skipped.
      if (!object)
        return CefV8Value::CreateNull();
      CefDictionaryValue::KeyList keys;
      dictionary->GetKeys(keys);
      for (const CefString& key : keys)
        object->SetValue(key, ToV8(dictionary->GetValue(key), depth + 1),
                         V8_PROPERTY_ATTRIBUTE_NONE);
      return object;
    }
    case VTYPE_LIST: {
      CefRefPtr<CefListValue> list = value->GetList();
      CefRefPtr<CefV8Value> array = CefV8Value::CreateArray(static_cast<int>(list->GetSize()));
      if (!array)
        return CefV8Value::CreateNull();
      for (size_t i = 0; i < list->GetSize(); ++i)
        array->SetValue(static_cast<int>(i), ToV8(list->GetValue(i), depth + 1));
      return array;
    }
    case VTYPE_BINARY:
      break;
  }
  return CefV8Value::CreateNull();
}

}  // namespace

CefRefPtr<CefValue> ToCefValue(CefRefPtr<CefV8Value> value) {
  // A fresh state for each call gives every conversion its full budgets.
  ToCefState state;
  CefRefPtr<CefValue> result = CefValue::Create();
  ToCef(value, 0, state, *result);
  return result;
}

CefRefPtr<CefV8Value> ToV8Value(CefRefPtr<CefValue> value) { return ToV8(value, 0); }
