/*
 * Fans render-process notifications out to a list of hooks that the constructor fills and nothing
 * here changes afterwards. Plain notifications reach every hook in list order, while the load
 * handler and message calls end at the first hook that answers. Hooks therefore share no state
 * through this class except the app reference they are given.
 */
#include "renderer_app.h"

#include "bridge_hook.h"

// Delegates to the general constructor with a list of one hook, so both ways of building the app
// use the same filtering.
RendererApp::RendererApp(const std::string& bridge_object_name)
    : RendererApp(bridge_object_name, {new BridgeHook(bridge_object_name)}) {}

RendererApp::RendererApp(const std::string& bridge_object_name,
                         const std::vector<CefRefPtr<RenderHook>>& hooks)
    : bridge_object_name_(bridge_object_name) {
  // Keeps the first occurrence of each hook and drops null ones, so the loops below can call
  // without a check: {A, null, B, A} becomes {A, B}.
  for (const auto& hook : hooks) {
    bool known = false;
    for (const auto& kept : hooks_)
      known = known || kept == hook;
    if (hook && !known)
      hooks_.push_back(hook);
  }
}

// Passing this wraps it in a temporary CefRefPtr for each hook call, so the app must already be
// held by a reference when notifications arrive.
void RendererApp::OnWebKitInitialized() {
  for (const auto& hook : hooks_)
    hook->OnWebKitInitialized(this);
}

void RendererApp::OnBrowserCreated(CefRefPtr<CefBrowser> browser,
                                   CefRefPtr<CefDictionaryValue> extra_info) {
  for (const auto& hook : hooks_)
    hook->OnBrowserCreated(this, browser, extra_info);
}

void RendererApp::OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) {
  for (const auto& hook : hooks_)
    hook->OnBrowserDestroyed(this, browser);
}

// Hooks after the first one with a handler are not asked; null means that none has one.
CefRefPtr<CefLoadHandler> RendererApp::GetLoadHandler() {
  for (const auto& hook : hooks_) {
    if (CefRefPtr<CefLoadHandler> handler = hook->GetLoadHandler(this))
      return handler;
  }
  return nullptr;
}

void RendererApp::OnContextCreated(CefRefPtr<CefBrowser> browser,
                                   CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefV8Context> context) {
  for (const auto& hook : hooks_)
    hook->OnContextCreated(this, browser, frame, context);
}

// Release runs in the same order as creation, not in reverse, so a hook must not count on later
// hooks still having their context state.
void RendererApp::OnContextReleased(CefRefPtr<CefBrowser> browser,
                                    CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefV8Context> context) {
  for (const auto& hook : hooks_)
    hook->OnContextReleased(this, browser, frame, context);
}

void RendererApp::OnUncaughtException(CefRefPtr<CefBrowser> browser,
                                      CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefV8Context> context,
                                      CefRefPtr<CefV8Exception> exception,
                                      CefRefPtr<CefV8StackTrace> stack_trace) {
  for (const auto& hook : hooks_)
    hook->OnUncaughtException(this, browser, frame, context, exception, stack_trace);
}

void RendererApp::OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser,
                                       CefRefPtr<CefFrame> frame,
                                       CefRefPtr<CefDOMNode> node) {
  for (const auto& hook : hooks_)
    hook->OnFocusedNodeChanged(this, browser, frame, node);
}

// A hook that returns true hides the message from the hooks after it, so list order decides who
// gets a message that two hooks would accept.
bool RendererApp::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                           CefRefPtr<CefFrame> frame,
                                           CefProcessId source_process,
                                           CefRefPtr<CefProcessMessage> message) {
  for (const auto& hook : hooks_) {
    if (hook->OnProcessMessageReceived(this, browser, frame, source_process, message))
      return true;
  }
  return false;
}
