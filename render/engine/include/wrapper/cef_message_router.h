// Engine layer: the renderer half of the message router.
//
// In every context it is told about, the router puts two functions on the window:
//   <js_query_function>({request: string, onSuccess: function(response),
//                        onFailure: function(error_code, error_message),
//                        persistent: bool})  -> request id (int)
//   <js_cancel_function>(request_id)          -> true when a pending query was cancelled
// and talks to its browser half with these process messages (lists as laid out):
//   to the browser   "<js_query_function>Msg"  [context id (int), request id (int),
//                                               request (string), persistent (bool)]
//   to the browser   "<js_cancel_function>Msg" [context id (int), request id (int)];
//                    request id -1: every query of that context (its context went away)
//   from the browser "<js_query_function>Msg"  [context id, request id, true, response]
//                                           or [context id, request id, false,
//                                               error code (int), error message (string)]
// An answer calls onSuccess or onFailure in the query's context. A query ends with its
// first answer, except a persistent one, which ends with a failure or a cancel.
#ifndef TARVIK_RENDER_ENGINE_WRAPPER_MESSAGE_ROUTER_H_
#define TARVIK_RENDER_ENGINE_WRAPPER_MESSAGE_ROUTER_H_

#include "cef_base.h"
#include "cef_browser.h"
#include "cef_process_message.h"
#include "cef_v8.h"

struct CefMessageRouterConfig {
  CefString js_query_function = "cefQuery";
  CefString js_cancel_function = "cefQueryCancel";
};

class CefMessageRouterRendererSide : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefMessageRouterRendererSide> Create(const CefMessageRouterConfig& config);

  // Pending queries of the context, or of all contexts of the browser when none is given.
  virtual int GetPendingCount(CefRefPtr<CefBrowser> browser, CefRefPtr<CefV8Context> context) = 0;
  virtual void OnContextCreated(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                CefRefPtr<CefV8Context> context) = 0;
  virtual void OnContextReleased(CefRefPtr<CefBrowser> browser,
                                 CefRefPtr<CefFrame> frame,
                                 CefRefPtr<CefV8Context> context) = 0;
  // True when the message was the router's own.
  virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                        CefRefPtr<CefFrame> frame,
                                        CefProcessId source_process,
                                        CefRefPtr<CefProcessMessage> message) = 0;
};

#endif  // TARVIK_RENDER_ENGINE_WRAPPER_MESSAGE_ROUTER_H_
