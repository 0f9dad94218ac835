/*
 * Links the scripts of a renderer's frames to the browser side. The message router is made when
 * WebKit is initialised, and the context and message callbacks call it directly, so that step has
 * to come first. Context creation enters a bridge in a table under the frame's id, incoming events
 * find their bridge there, and context release takes it out again.
 */
#include "bridge_hook.h"

#include "log.h"
#include "process_messages.h"

const char kQueryFunction[] = "CefViewQuery";
const char kQueryCancelFunction[] = "CefViewQueryCancel";

void BridgeHook::OnWebKitInitialized(CefRefPtr<RendererApp>) {
  CefMessageRouterConfig config;
  config.js_query_function = kQueryFunction;
  config.js_cancel_function = kQueryCancelFunction;
  message_router_ = CefMessageRouterRendererSide::Create(config);
}

void BridgeHook::OnContextCreated(CefRefPtr<RendererApp>,
                                  CefRefPtr<CefBrowser> browser,
                                  CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefV8Context> context) {
  message_router_->OnContextCreated(browser, frame, context);
  int64_t frame_id = frame->GetIdentifier();
  // A frame that already has a bridge keeps it; a further context is still announced to the router
  // above.
  if (frame_table_.count(frame_id))
    return;
  CefRefPtr<FrameBridge> bridge =
      FrameBridge::Create(browser, frame, context->GetGlobal(), bridge_object_name_);
  if (!bridge) {
    LogError("Failed to create the client object");
    return;
  }
  frame_table_[frame_id] = bridge;
}

void BridgeHook::OnContextReleased(CefRefPtr<RendererApp>,
                                   CefRefPtr<CefBrowser> browser,
                                   CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefV8Context> context) {
  message_router_->OnContextReleased(browser, frame, context);
  // Erasing does nothing if no bridge was stored, as after a failed Create. With this frame's
  // entry gone, the loop below visits just the other frames.
  frame_table_.erase(frame->GetIdentifier());
  // Listeners that scripts of this context added to other frames' bridges can never run
  // again; what they hold (the function and its whole scope) goes now.
  for (auto& entry : frame_table_)
    entry.second->listeners().ReleaseContext(context);
}

void BridgeHook::OnFocusedNodeChanged(CefRefPtr<RendererApp>,
                                      CefRefPtr<CefBrowser>,
                                      CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefDOMNode> node) {
  bool editable = node && node->IsEditable();
  // Moving from one text field to another gives true twice, so just the first move sends a
  // message.
  if (editable == last_editable_)
    return;
  last_editable_ = editable;
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(kFocusedNodeChangedMessage);
  message->GetArgumentList()->SetBool(0, editable);
  if (frame)
    frame->SendProcessMessage(PID_BROWSER, message);
}

bool BridgeHook::OnProcessMessageReceived(CefRefPtr<RendererApp>,
                                          CefRefPtr<CefBrowser> browser,
                                          CefRefPtr<CefFrame> frame,
                                          CefProcessId source_process,
                                          CefRefPtr<CefProcessMessage> message) {
  // The router sees each message first; one it handles is not read as an event.
  if (message_router_->OnProcessMessageReceived(browser, frame, source_process, message))
    return true;
  TriggerEvent event = ReadTriggerEvent(message);
  if (event.kind == TriggerEvent::Kind::NotEvent)
    return false;
  if (event.kind == TriggerEvent::Kind::Event && browser && frame) {
    if (CefRefPtr<FrameBridge> bridge = FindBridge(frame->GetIdentifier()))
      bridge->DeliverEvent(event.name, event.arguments);
  }
  // Anything but NotEvent counts as handled, even if the frame has no bridge and the event is
  // dropped.
  return true;
}

CefRefPtr<FrameBridge> BridgeHook::FindBridge(int64_t frame_id) const {
  auto it = frame_table_.find(frame_id);
  return it != frame_table_.end() ? it->second : nullptr;
}
