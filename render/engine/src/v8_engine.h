// The script engine behind cef_v8.h: one Duktape heap per process, one Duktape thread with
// a global environment of its own per script context.
//
// Script values that C++ holds on to are kept reachable in an array in the heap stash,
// one slot per CefV8Value. Native functions are Duktape functions whose finalizer drops
// their handler; handlers are released only at safe points (ReleaseDropped), never inside
// the collector. When the heap goes (Shutdown), values and contexts still held become
// inert: their generation no longer matches.
//
// Duktape reports errors by a long jump. Every operation of the v8_*.cc files that can run
// page code (getters, setters, proxies, conversions) therefore runs inside duk_safe_call or
// duk_pcall, in a plain function that holds no C++ objects; only running out of memory
// could jump elsewhere, and the heap's fatal handler ends the process then.
// A safe call runs on the caller's frame: its arguments are the topmost values.
#ifndef TARVIK_RENDER_ENGINE_SRC_V8_ENGINE_H_
#define TARVIK_RENDER_ENGINE_SRC_V8_ENGINE_H_

#include <duktape.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "cef_browser.h"
#include "cef_v8.h"

namespace cefimpl {

class V8ContextImpl;
class V8ValueImpl;

class Engine {
 public:
  static Engine* Get();                 // creates the engine on first use
  static Engine* Current();             // none before first use and after Shutdown
  static uint64_t CurrentGeneration();  // 0 without an engine
  static void Shutdown();

  duk_context* main() const { return main_; }
  // The thread of the current context, else the heap's first thread.
  duk_context* WorkContext() const;

  // Keeps the value at idx of ctx reachable; returns its slot.
  uint32_t Stash(duk_context* ctx, duk_idx_t idx);
  void Unstash(uint32_t slot);

  void AddFunction(void* function, CefRefPtr<CefV8Handler> handler, const CefString& name);
  bool FindFunction(void* function, CefRefPtr<CefV8Handler>& handler, CefString& name) const;
  void DropFunction(void* function);  // from the finalizer
  void ReleaseDropped();
  // A full collection pass. A released context leaves cycles behind (its window refers to
  // itself, its functions to their scope), which only a pass frees; the passes that the
  // heap starts by itself come the more rarely the larger it has grown.
  void CollectGarbage();

  std::vector<CefRefPtr<V8ContextImpl>>& entered() { return entered_; }
  void* object_to_string() const { return object_to_string_; }

 private:
  Engine();
  ~Engine();

  struct Function {
    CefRefPtr<CefV8Handler> handler;
    CefString name;
  };

  duk_context* main_ = nullptr;
  void* refs_ = nullptr;  // the stash array
  void* object_to_string_ = nullptr;
  uint32_t next_slot_ = 0;
  std::vector<uint32_t> free_slots_;
  std::unordered_map<void*, Function> functions_;
  std::vector<CefRefPtr<CefV8Handler>> dropped_;
  std::vector<CefRefPtr<V8ContextImpl>> entered_;
  uint64_t generation_ = 0;
  bool shutting_down_ = false;
};

class V8ValueImpl : public CefV8Value {
 public:
  // A value for what lies at idx of ctx (left in place).
  static CefRefPtr<V8ValueImpl> FromStack(duk_context* ctx, duk_idx_t idx);
  static V8ValueImpl* From(const CefRefPtr<CefV8Value>& value) {
    return static_cast<V8ValueImpl*>(value.get());
  }
  // Pushes the value; undefined for one whose engine is gone.
  void Push(duk_context* ctx) const;

  bool IsValid() override;
  bool IsUndefined() override { return kind_ == Kind::kUndefined; }
  bool IsNull() override { return kind_ == Kind::kNull; }
  bool IsBool() override { return kind_ == Kind::kBool; }
  bool IsInt() override;
  bool IsUInt() override;
  bool IsDouble() override { return kind_ == Kind::kNumber; }
  bool IsString() override { return kind_ == Kind::kString; }
  bool IsObject() override { return Alive() && is_object_; }
  bool IsArray() override { return Alive() && is_array_; }
  bool IsArrayBuffer() override { return Alive() && is_array_buffer_; }
  bool IsFunction() override { return Alive() && is_function_; }
  bool IsSame(CefRefPtr<CefV8Value> that) override;

  bool GetBoolValue() override { return kind_ == Kind::kBool && bool_; }
  int32_t GetIntValue() override;
  uint32_t GetUIntValue() override;
  double GetDoubleValue() override { return kind_ == Kind::kNumber ? number_ : 0; }
  CefString GetStringValue() override { return kind_ == Kind::kString ? string_ : CefString(); }

  bool HasValue(const CefString& key) override;
  bool HasValue(int index) override;
  bool DeleteValue(const CefString& key) override;
  bool DeleteValue(int index) override;
  CefRefPtr<CefV8Value> GetValue(const CefString& key) override;
  CefRefPtr<CefV8Value> GetValue(int index) override;
  bool SetValue(const CefString& key,
                CefRefPtr<CefV8Value> value,
                CefV8PropertyAttribute attribute) override;
  bool SetValue(int index, CefRefPtr<CefV8Value> value) override;
  bool GetKeys(std::vector<CefString>& keys) override;
  int GetArrayLength() override;

  CefString GetFunctionName() override;
  CefRefPtr<CefV8Handler> GetFunctionHandler() override;
  CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object,
                                        const CefV8ValueList& arguments) override;
  CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                   CefRefPtr<CefV8Value> object,
                                                   const CefV8ValueList& arguments) override;
  bool HasException() override { return static_cast<bool>(exception_); }
  CefRefPtr<CefV8Exception> GetException() override { return exception_; }
  bool ClearException() override {
    exception_ = nullptr;
    return true;
  }

  enum class Kind { kUndefined, kNull, kBool, kNumber, kString, kHeap };
  static CefRefPtr<V8ValueImpl> Primitive(Kind kind, bool b, double number, CefString string);

 private:
  V8ValueImpl() = default;
  ~V8ValueImpl() override;
  bool Alive() const;
  // Runs op (a Duktape safe-call function) on [this object, extra pushed values...].
  bool Safe(duk_safe_call_function op, void* udata, duk_idx_t pushed, duk_idx_t results);
  CefRefPtr<CefV8Value> Call(V8ContextImpl* context,
                             CefRefPtr<CefV8Value> object,
                             const CefV8ValueList& arguments);

  Kind kind_ = Kind::kUndefined;
  bool bool_ = false;
  double number_ = 0;
  CefString string_;
  // Kind kHeap:
  uint64_t generation_ = 0;
  uint32_t slot_ = 0;
  void* heapptr_ = nullptr;
  bool is_object_ = false;
  bool is_array_ = false;
  bool is_array_buffer_ = false;
  bool is_function_ = false;
  CefRefPtr<CefV8Exception> exception_;
  IMPLEMENT_REFCOUNTING(V8ValueImpl);
};

class V8ContextImpl : public CefV8Context {
 public:
  // A fresh context whose window has "parent" and "top" set to the given windows (itself
  // when none is given).
  static CefRefPtr<V8ContextImpl> Create(CefRefPtr<CefBrowser> browser,
                                         CefRefPtr<CefFrame> frame,
                                         CefRefPtr<CefV8Value> parent_window,
                                         CefRefPtr<CefV8Value> top_window);
  static V8ContextImpl* Current();

  duk_context* thread() const { return thread_; }
  // The context is released: it lets go of its thread and window at once, so that what
  // the page built there can be collected even while the context object is still held.
  void Invalidate();

  bool IsValid() override;
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_; }
  CefRefPtr<CefFrame> GetFrame() override { return frame_; }
  CefRefPtr<CefV8Value> GetGlobal() override { return global_; }
  bool Enter() override;
  bool Exit() override;
  bool IsSame(CefRefPtr<CefV8Context> that) override { return that.get() == this; }
  bool Eval(const CefString& code,
            const CefString& script_url,
            int start_line,
            CefRefPtr<CefV8Value>& retval,
            CefRefPtr<CefV8Exception>& exception) override;

 private:
  V8ContextImpl() = default;
  ~V8ContextImpl() override;

  uint64_t generation_ = 0;
  uint32_t thread_slot_ = 0;
  bool thread_stashed_ = false;
  duk_context* thread_ = nullptr;
  bool valid_ = true;
  CefRefPtr<CefV8Value> global_;
  CefRefPtr<CefBrowser> browser_;
  CefRefPtr<CefFrame> frame_;
  IMPLEMENT_REFCOUNTING(V8ContextImpl);
};

// The exception for the thrown value at idx of ctx.
CefRefPtr<CefV8Exception> MakeException(duk_context* ctx, duk_idx_t idx);

// The value as ECMAScript's String() gives it (in the current context); a conversion that
// throws gives the engine's fallback text.
CefString ToText(const CefRefPtr<CefV8Value>& value);

// Strings cross the value stack in CESU-8, the engine's own encoding.
void PushString(duk_context* ctx, const CefString& s);
CefString ReadString(duk_context* ctx, duk_idx_t idx);  // empty for what is no string
// Takes the topmost value off the stack of ctx.
CefRefPtr<CefV8Value> PopValue(duk_context* ctx);

}  // namespace cefimpl

#endif  // TARVIK_RENDER_ENGINE_SRC_V8_ENGINE_H_
