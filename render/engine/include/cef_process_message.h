// Engine layer: process messages, a name with an argument list.
#ifndef TARVIK_RENDER_ENGINE_PROCESS_MESSAGE_H_
#define TARVIK_RENDER_ENGINE_PROCESS_MESSAGE_H_

#include "cef_base.h"
#include "cef_values.h"

enum cef_process_id_t {
  PID_BROWSER,
  PID_RENDERER,
};
typedef cef_process_id_t CefProcessId;

class CefProcessMessage : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefProcessMessage> Create(const CefString& name);

  bool IsValid() const { return true; }
  CefRefPtr<CefProcessMessage> Copy() const;
  CefString GetName() const { return name_; }
  // The message's own list (the same object on every call).
  CefRefPtr<CefListValue> GetArgumentList() const { return arguments_; }

 private:
  explicit CefProcessMessage(const CefString& name);
  CefString name_;
  CefRefPtr<CefListValue> arguments_;
  IMPLEMENT_REFCOUNTING(CefProcessMessage);
};

#endif  // TARVIK_RENDER_ENGINE_PROCESS_MESSAGE_H_
