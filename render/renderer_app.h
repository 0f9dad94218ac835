// The application objects of TarvikCefRender: RendererApp for renderer processes, which
// passes every render-process notification on to its hooks, and SubprocessApp for the
// engine's other subprocesses.
#ifndef TARVIK_RENDER_RENDERER_APP_H_
#define TARVIK_RENDER_RENDERER_APP_H_

#include <string>
#include <vector>

#include "cef_app.h"
#include "cef_render_process_handler.h"

class RendererApp;

// One part of the renderer's work. Each operation mirrors a render-process notification
// and gets the RendererApp first; the defaults do nothing.
class RenderHook : public virtual CefBaseRefCounted {
 public:
  virtual void OnWebKitInitialized(CefRefPtr<RendererApp> /*app*/) {}
  virtual void OnBrowserCreated(CefRefPtr<RendererApp> /*app*/,
                                CefRefPtr<CefBrowser> /*browser*/,
                                CefRefPtr<CefDictionaryValue> /*extra_info*/) {}
  virtual void OnBrowserDestroyed(CefRefPtr<RendererApp> /*app*/,
                                  CefRefPtr<CefBrowser> /*browser*/) {}
  virtual CefRefPtr<CefLoadHandler> GetLoadHandler(CefRefPtr<RendererApp> /*app*/) {
    return nullptr;
  }
  virtual void OnContextCreated(CefRefPtr<RendererApp> /*app*/,
                                CefRefPtr<CefBrowser> /*browser*/,
                                CefRefPtr<CefFrame> /*frame*/,
                                CefRefPtr<CefV8Context> /*context*/) {}
  virtual void OnContextReleased(CefRefPtr<RendererApp> /*app*/,
                                 CefRefPtr<CefBrowser> /*browser*/,
                                 CefRefPtr<CefFrame> /*frame*/,
                                 CefRefPtr<CefV8Context> /*context*/) {}
  virtual void OnUncaughtException(CefRefPtr<RendererApp> /*app*/,
                                   CefRefPtr<CefBrowser> /*browser*/,
                                   CefRefPtr<CefFrame> /*frame*/,
                                   CefRefPtr<CefV8Context> /*context*/,
                                   CefRefPtr<CefV8Exception> /*exception*/,
                                   CefRefPtr<CefV8StackTrace> /*stack_trace*/) {}
  virtual void OnFocusedNodeChanged(CefRefPtr<RendererApp> /*app*/,
                                    CefRefPtr<CefBrowser> /*browser*/,
                                    CefRefPtr<CefFrame> /*frame*/,
                                    CefRefPtr<CefDOMNode> /*node*/) {}
  // Returns whether the message was consumed.
  virtual bool OnProcessMessageReceived(CefRefPtr<RendererApp> /*app*/,
                                        CefRefPtr<CefBrowser> /*browser*/,
                                        CefRefPtr<CefFrame> /*frame*/,
                                        CefProcessId /*source_process*/,
                                        CefRefPtr<CefProcessMessage> /*message*/) {
    return false;
  }
};

class RendererApp : public CefApp, public CefRenderProcessHandler {
 public:
  // The hook set of this system: one BridgeHook built from the name.
  explicit RendererApp(const std::string& bridge_object_name);
  // Any hook set; duplicates are dropped, the first place of each hook is kept.
  RendererApp(const std::string& bridge_object_name,
              const std::vector<CefRefPtr<RenderHook>>& hooks);

  const std::string& bridge_object_name() const { return bridge_object_name_; }
  const std::vector<CefRefPtr<RenderHook>>& hooks() const { return hooks_; }

  // CefApp
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

  // CefRenderProcessHandler: every hook in set order; GetLoadHandler and
  // OnProcessMessageReceived stop at the first hook that answers.
  void OnWebKitInitialized() override;
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefDictionaryValue> extra_info) override;
  void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) override;
  CefRefPtr<CefLoadHandler> GetLoadHandler() override;
  void OnContextCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override;
  void OnContextReleased(CefRefPtr<CefBrowser> browser,
                         CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override;
  void OnUncaughtException(CefRefPtr<CefBrowser> browser,
                           CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context,
                           CefRefPtr<CefV8Exception> exception,
                           CefRefPtr<CefV8StackTrace> stack_trace) override;
  void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser,
                            CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefDOMNode> node) override;
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override;

 private:
  const std::string bridge_object_name_;
  std::vector<CefRefPtr<RenderHook>> hooks_;  // fixed after construction
  IMPLEMENT_REFCOUNTING(RendererApp);
};

// The application object of the GPU, utility and other subprocesses: it supplies nothing.
class SubprocessApp : public CefApp {
 private:
  IMPLEMENT_REFCOUNTING(SubprocessApp);
};

#endif  // TARVIK_RENDER_RENDERER_APP_H_
