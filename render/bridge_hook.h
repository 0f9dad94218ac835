// The renderer's one hook: the message router with "CefViewQuery" and "CefViewQueryCancel",
// a FrameBridge for every frame with a script context, focus reports and events from the
// browser side.
#ifndef TARVIK_RENDER_BRIDGE_HOOK_H_
#define TARVIK_RENDER_BRIDGE_HOOK_H_

#include <cstdint>
#include <string>
#include <unordered_map>

#include "frame_bridge.h"
#include "renderer_app.h"
#include "wrapper/cef_message_router.h"

extern const char kQueryFunction[];        // "CefViewQuery"
extern const char kQueryCancelFunction[];  // "CefViewQueryCancel"

class BridgeHook : public RenderHook {
 public:
  explicit BridgeHook(const std::string& bridge_object_name)
      : bridge_object_name_(bridge_object_name) {}

  void OnWebKitInitialized(CefRefPtr<RendererApp> app) override;
  void OnContextCreated(CefRefPtr<RendererApp> app,
                        CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override;
  void OnContextReleased(CefRefPtr<RendererApp> app,
                         CefRefPtr<CefBrowser> browser,
                         CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override;
  void OnFocusedNodeChanged(CefRefPtr<RendererApp> app,
                            CefRefPtr<CefBrowser> browser,
                            CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefDOMNode> node) override;
  bool OnProcessMessageReceived(CefRefPtr<RendererApp> app,
                                CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override;

  // The frame's bridge, or none.
  CefRefPtr<FrameBridge> FindBridge(int64_t frame_id) const;

 private:
  const std::string bridge_object_name_;
  CefRefPtr<CefMessageRouterRendererSide> message_router_;           // from OnWebKitInitialized on
  std::unordered_map<int64_t, CefRefPtr<FrameBridge>> frame_table_;  // by frame id
  // The editable state last reported to the browser side. There is one BridgeHook in a
  // renderer process, so this is one flag for the whole process, across browsers and
  // frames; nothing has been reported at first, which counts as not editable.
  bool last_editable_ = false;
  IMPLEMENT_REFCOUNTING(BridgeHook);
};

#endif  // TARVIK_RENDER_BRIDGE_HOOK_H_
