// Exceptions: what a thrown value says, taken in safe calls (see v8_engine.h).
#include <utility>

#include "cef_v8.h"
#include "v8_engine.h"

namespace cefimpl {
namespace {

// [thrown value] -> [its lineNumber, or undefined when it is no error object]
duk_ret_t SafeLineNumber(duk_context* ctx, void*) {
  if (duk_is_error(ctx, -1))
    duk_get_prop_string(ctx, -1, "lineNumber");
  else
    duk_push_undefined(ctx);
  return 1;
}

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

CefRefPtr<CefV8Exception> MakeException(duk_context* ctx, duk_idx_t idx) {
  idx = duk_normalize_index(ctx, idx);
  int line = 0;
  duk_dup(ctx, idx);
  if (duk_safe_call(ctx, SafeLineNumber, nullptr, 1, 1) == DUK_EXEC_SUCCESS &&
      duk_is_number(ctx, -1)) {
    line = static_cast<int>(duk_get_number(ctx, -1));
  }
  duk_pop(ctx);
  duk_dup(ctx, idx);
  duk_safe_to_string(ctx, -1);
  CefString message = ReadString(ctx, -1);
  duk_pop(ctx);
  return new V8ExceptionImpl(message, line);
}

}  // namespace cefimpl
