// Conversion between script values and the engine's value trees.
//
// Script to tree (ToCefValue), tested in this order: none -> invalid; null or undefined ->
// null; bool; int (the int test); unsigned or double -> double; string; array buffer ->
// invalid (its bytes are not carried); array -> list; other objects -> dictionary of their
// own enumerable keys; anything else -> null.
// Tree to script (ToV8Value): none or null -> null; invalid -> undefined; bool, int, double,
// string as such; dictionary -> plain object (ordinary properties); list -> array;
// binary and anything else -> null.
//
// Guard: a page can hand over cyclic, very deep or exponentially shared objects. A value
// nested deeper than kMaxConversionDepth, an object met again inside itself, and
// everything after the first kMaxConvertedValues values of one conversion (an array
// longer than what is left included) convert as null. The text of one conversion (strings
// and keys, in UTF-16 code units) is bounded by kMaxConvertedText as well: a string longer
// than what is left converts as null, and a dictionary leaves out the members whose key
// does not fit. Ordinary values are not affected.
#ifndef TARVIK_RENDER_VALUE_CONVERSION_H_
#define TARVIK_RENDER_VALUE_CONVERSION_H_

#include <cstddef>

#include "cef_v8.h"
#include "cef_values.h"

constexpr int kMaxConversionDepth = 128;
constexpr size_t kMaxConvertedValues = 1000000;
constexpr size_t kMaxConvertedText = size_t(64) << 20;

CefRefPtr<CefValue> ToCefValue(CefRefPtr<CefV8Value> value);

// Needs an entered context for objects and arrays.
CefRefPtr<CefV8Value> ToV8Value(CefRefPtr<CefValue> value);

#endif  // TARVIK_RENDER_VALUE_CONVERSION_H_
