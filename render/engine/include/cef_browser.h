// Engine layer: browsers and frames of a renderer process.
#ifndef TARVIK_RENDER_ENGINE_BROWSER_H_
#define TARVIK_RENDER_ENGINE_BROWSER_H_

#include <cstdint>

#include "cef_base.h"
#include "cef_process_message.h"

class CefBrowser;
class CefV8Context;

class CefFrame : public virtual CefBaseRefCounted {
 public:
  // False once the frame's browser is gone.
  virtual bool IsValid() = 0;
  virtual int64_t GetIdentifier() = 0;
  virtual bool IsMain() = 0;
  virtual CefRefPtr<CefFrame> GetParent() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  // The frame's current script context, or none.
  virtual CefRefPtr<CefV8Context> GetV8Context() = 0;
  // Sends the message to the given process; nothing waits for it.
  virtual void SendProcessMessage(CefProcessId target_process,
                                  CefRefPtr<CefProcessMessage> message) = 0;
};

class CefBrowser : public virtual CefBaseRefCounted {
 public:
  virtual bool IsValid() = 0;
  virtual int GetIdentifier() = 0;
  virtual bool IsSame(CefRefPtr<CefBrowser> that) = 0;
  virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
  virtual CefRefPtr<CefFrame> GetFrame(int64_t identifier) = 0;
};

#endif  // TARVIK_RENDER_ENGINE_BROWSER_H_
