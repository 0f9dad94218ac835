// Engine layer: script values and script contexts, backed by Duktape.
//
// One script context per frame, each with a global object of its own (the frame's window:
// "window" and "self" name it, "parent" and "top" the parent frame's window or itself).
// The current context is the one entered last (Enter, Exit); the engine host enters a
// frame's context around the scripts it runs there and around the context notifications.
// Objects, arrays and functions can only be created while a context is entered; they
// take that context's built-ins. All calls happen on the renderer main thread.
//
// Type tests follow the engine's meaning: IsInt is true for a number that is a 32-bit
// signed integer (1 and 1.0 alike, not -0), IsUInt for a 32-bit unsigned integer, IsDouble
// for every number. 2^31 passes IsUInt and IsDouble only. IsObject is true for every
// object, arrays and functions included.
#ifndef TARVIK_RENDER_ENGINE_V8_H_
#define TARVIK_RENDER_ENGINE_V8_H_

#include <cstdint>
#include <vector>

#include "cef_base.h"

class CefBrowser;
class CefFrame;
class CefV8Context;
class CefV8Exception;
class CefV8Handler;
class CefV8StackTrace;
class CefV8Value;

typedef std::vector<CefRefPtr<CefV8Value>> CefV8ValueList;

// Attributes of a property defined with CefV8Value::SetValue(key, ...); combined with |.
enum cef_v8_propertyattribute_t {
  V8_PROPERTY_ATTRIBUTE_NONE = 0,
  V8_PROPERTY_ATTRIBUTE_READONLY = 1 << 0,
  V8_PROPERTY_ATTRIBUTE_DONTENUM = 1 << 1,
  V8_PROPERTY_ATTRIBUTE_DONTDELETE = 1 << 2,
};
typedef cef_v8_propertyattribute_t CefV8PropertyAttribute;

constexpr CefV8PropertyAttribute operator|(CefV8PropertyAttribute a, CefV8PropertyAttribute b) {
  return static_cast<CefV8PropertyAttribute>(static_cast<int>(a) | static_cast<int>(b));
}

class CefV8Context : public virtual CefBaseRefCounted {
 public:
  // The context entered last, or none.
  static CefRefPtr<CefV8Context> GetCurrentContext();
  static CefRefPtr<CefV8Context> GetEnteredContext();
  static bool InContext();

  // False once the context has been released.
  virtual bool IsValid() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  virtual CefRefPtr<CefFrame> GetFrame() = 0;
  virtual CefRefPtr<CefV8Value> GetGlobal() = 0;
  // Enter makes this the current context until the matching Exit; they nest.
  virtual bool Enter() = 0;
  virtual bool Exit() = 0;
  virtual bool IsSame(CefRefPtr<CefV8Context> that) = 0;
  // Runs code as a script of this context; gives its completion value or the exception.
  virtual bool Eval(const CefString& code,
                    const CefString& script_url,
                    int start_line,
                    CefRefPtr<CefV8Value>& retval,
                    CefRefPtr<CefV8Exception>& exception) = 0;
};

// The native side of functions created with CefV8Value::CreateFunction.
class CefV8Handler : public virtual CefBaseRefCounted {
 public:
  // name: the name the function was created with; object: the receiver of the call.
  // Set retval for the call's result (undefined otherwise). A non-empty exception is
  // thrown in the page as an Error with that message. Return whether the call was
  // handled; an unhandled call gives undefined.
  virtual bool Execute(const CefString& name,
                       CefRefPtr<CefV8Value> object,
                       const CefV8ValueList& arguments,
                       CefRefPtr<CefV8Value>& retval,
                       CefString& exception) = 0;
};

// Accessors and interceptors are not supported: CreateObject accepts none.
class CefV8Accessor : public virtual CefBaseRefCounted {};
class CefV8Interceptor : public virtual CefBaseRefCounted {};

class CefV8Exception : public virtual CefBaseRefCounted {
 public:
  virtual CefString GetMessage() = 0;  // the thrown value as text, "Error: text" for errors
  virtual CefString GetScriptResourceName() = 0;
  virtual int GetLineNumber() = 0;  // 0 when unknown
};

class CefV8StackTrace : public virtual CefBaseRefCounted {
 public:
  virtual bool IsValid() = 0;
  virtual int GetFrameCount() = 0;
};

class CefV8Value : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefV8Value> CreateUndefined();
  static CefRefPtr<CefV8Value> CreateNull();
  static CefRefPtr<CefV8Value> CreateBool(bool value);
  static CefRefPtr<CefV8Value> CreateInt(int32_t value);
  static CefRefPtr<CefV8Value> CreateUInt(uint32_t value);
  static CefRefPtr<CefV8Value> CreateDouble(double value);
  static CefRefPtr<CefV8Value> CreateString(const CefString& value);
  // These need an entered context; they give none otherwise.
  static CefRefPtr<CefV8Value> CreateObject(CefRefPtr<CefV8Accessor> accessor,
                                            CefRefPtr<CefV8Interceptor> interceptor);
  static CefRefPtr<CefV8Value> CreateArray(int length);
  static CefRefPtr<CefV8Value> CreateFunction(const CefString& name,
                                              CefRefPtr<CefV8Handler> handler);

  // False for an object value once the engine has shut down.
  virtual bool IsValid() = 0;
  virtual bool IsUndefined() = 0;
  virtual bool IsNull() = 0;
  virtual bool IsBool() = 0;
  virtual bool IsInt() = 0;
  virtual bool IsUInt() = 0;
  virtual bool IsDouble() = 0;
  virtual bool IsString() = 0;
  virtual bool IsObject() = 0;
  virtual bool IsArray() = 0;
  virtual bool IsArrayBuffer() = 0;
  virtual bool IsFunction() = 0;
  // Objects: the same object. Other values: the same type and value.
  virtual bool IsSame(CefRefPtr<CefV8Value> that) = 0;

  virtual bool GetBoolValue() = 0;
  virtual int32_t GetIntValue() = 0;       // numbers converted as by ToInt32; else 0
  virtual uint32_t GetUIntValue() = 0;     // numbers converted as by ToUint32; else 0
  virtual double GetDoubleValue() = 0;     // numbers; else 0
  virtual CefString GetStringValue() = 0;  // strings; else empty

  // Property access on objects. A getter or proxy that throws makes Get... return none
  // and the others false.
  virtual bool HasValue(const CefString& key) = 0;
  virtual bool HasValue(int index) = 0;
  virtual bool DeleteValue(const CefString& key) = 0;
  virtual bool DeleteValue(int index) = 0;
  virtual CefRefPtr<CefV8Value> GetValue(const CefString& key) = 0;
  virtual CefRefPtr<CefV8Value> GetValue(int index) = 0;
  // Defines an own data property with the given attributes; false when the object
  // refuses (an existing property that cannot be redefined, a non-extensible object).
  virtual bool SetValue(const CefString& key,
                        CefRefPtr<CefV8Value> value,
                        CefV8PropertyAttribute attribute) = 0;
  virtual bool SetValue(int index, CefRefPtr<CefV8Value> value) = 0;
  // Own enumerable string keys, in the object's order.
  virtual bool GetKeys(std::vector<CefString>& keys) = 0;
  virtual int GetArrayLength() = 0;

  virtual CefString GetFunctionName() = 0;
  virtual CefRefPtr<CefV8Handler> GetFunctionHandler() = 0;
  // Calls the function in the current context with the receiver (none: undefined) and the
  // arguments. What the callee throws is caught: the result is then none and
  // GetException tells the exception. Without an entered context nothing runs.
  virtual CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object,
                                                const CefV8ValueList& arguments) = 0;
  virtual CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                           CefRefPtr<CefV8Value> object,
                                                           const CefV8ValueList& arguments) = 0;
  virtual bool HasException() = 0;
  virtual CefRefPtr<CefV8Exception> GetException() = 0;
  virtual bool ClearException() = 0;
};

#endif  // TARVIK_RENDER_ENGINE_V8_H_
