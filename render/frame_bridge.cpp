#include "frame_bridge.h"

#include <algorithm>

#include "process_messages.h"
#include "value_conversion.h"

const char kDefaultBridgeObjectName[] = "CefViewClient";
const char kReportJSResultFunction[] = "__report_js_result__";

namespace {

const char kInvokeMethodFunction[] = "invokeMethod";
const char kAddEventListenerFunction[] = "addEventListener";
const char kRemoveEventListenerFunction[] = "removeEventListener";

constexpr CefV8PropertyAttribute kFixed = V8_PROPERTY_ATTRIBUTE_READONLY |
                                          V8_PROPERTY_ATTRIBUTE_DONTENUM |
                                          V8_PROPERTY_ATTRIBUTE_DONTDELETE;

}  // namespace

// --- ListenerRegistry ---------------------------------------------------------------

void ListenerRegistry::Add(const CefString& name, const ListenerEntry& entry) {
  std::vector<Slot>& list = lists_[name];
  for (const Slot& slot : list) {
    if (!slot.removed && slot.entry.callback->IsSame(entry.callback)) return;
  }
  list.push_back(Slot{entry, false});
}

void ListenerRegistry::Remove(const CefString& name, const CefRefPtr<CefV8Value>& callback) {
  auto it = lists_.find(name);
  if (it == lists_.end()) return;
  for (Slot& slot : it->second) {
    if (slot.entry.callback->IsSame(callback)) slot.removed = true;
  }
  if (walks_ == 0) Compact();
}

void ListenerRegistry::ForEach(const CefString& name,
                               const std::function<void(const ListenerEntry&)>& visit) {
  auto it = lists_.find(name);
  if (it == lists_.end()) return;
  std::vector<Slot>& list = it->second;  // the map never drops a name, so this stays
  ++walks_;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].removed) continue;
    ListenerEntry entry = list[i].entry;  // the call may add entries and move the list
    visit(entry);
  }
  if (--walks_ == 0) Compact();
}

size_t ListenerRegistry::Count(const CefString& name) const {
  auto it = lists_.find(name);
  if (it == lists_.end()) return 0;
  return static_cast<size_t>(std::count_if(it->second.begin(), it->second.end(),
                                           [](const Slot& slot) { return !slot.removed; }));
}

void ListenerRegistry::Compact() {
  for (auto& entry : lists_) {
    std::vector<Slot>& list = entry.second;
    list.erase(
        std::remove_if(list.begin(), list.end(), [](const Slot& slot) { return slot.removed; }),
        list.end());
  }
}

// --- FrameBridge --------------------------------------------------------------------

CefRefPtr<FrameBridge> FrameBridge::Create(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                           CefRefPtr<CefV8Value> window, const std::string& name) {
  CefRefPtr<FrameBridge> bridge(new FrameBridge());
  bridge->name_ = name.empty() ? std::string(kDefaultBridgeObjectName) : name;
  bridge->browser_ = browser;
  bridge->frame_ = frame;
  bridge->handler_ = new BridgeFunctionHandler(bridge.get());

  bridge->result_function_ = CefV8Value::CreateFunction(kReportJSResultFunction, bridge->handler_);
  if (!window || !bridge->result_function_ ||
      !window->SetValue(kReportJSResultFunction, bridge->result_function_, kFixed))
    return nullptr;

  bridge->bridge_object_ = CefV8Value::CreateObject(nullptr, nullptr);
  if (!bridge->bridge_object_) return nullptr;
  for (const char* function_name :
       {kInvokeMethodFunction, kAddEventListenerFunction, kRemoveEventListenerFunction}) {
    CefRefPtr<CefV8Value> function = CefV8Value::CreateFunction(function_name, bridge->handler_);
    if (!function || !bridge->bridge_object_->SetValue(function_name, function, kFixed))
      return nullptr;
  }
  if (!window->SetValue(bridge->name_, bridge->bridge_object_, kFixed)) return nullptr;
  return bridge;
}

FrameBridge::~FrameBridge() {
  if (handler_) handler_->Detach();
}

void FrameBridge::DeliverEvent(const CefString& name, CefRefPtr<CefListValue> arguments) {
  CefRefPtr<FrameBridge> keep(this);
  listeners_.ForEach(name, [&](const ListenerEntry& entry) {
    if (!entry.context || !entry.context->Enter()) return;  // its context is gone
    CefV8ValueList converted;
    for (size_t i = 0; arguments && i < arguments->GetSize(); ++i)
      converted.push_back(ToV8Value(arguments->GetValue(i)));
    entry.callback->ExecuteFunction(bridge_object_, converted);  // result, exception ignored
    entry.context->Exit();
  });
}

void FrameBridge::SendToBrowser(CefRefPtr<CefProcessMessage> message) {
  if (browser_ && frame_) frame_->SendProcessMessage(PID_BROWSER, message);
}

// --- BridgeFunctionHandler ----------------------------------------------------------

bool BridgeFunctionHandler::Execute(const CefString& name, CefRefPtr<CefV8Value>,
                                    const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                                    CefString& exception) {
  const bool invoke = name == CefString(kInvokeMethodFunction);
  const bool add = name == CefString(kAddEventListenerFunction);
  const bool remove = name == CefString(kRemoveEventListenerFunction);
  const bool report = name == CefString(kReportJSResultFunction);
  if (!invoke && !add && !remove && !report) return false;
  if (!bridge_) return true;  // the frame's bridge is gone
  CefRefPtr<FrameBridge> bridge(bridge_);

  if (invoke) {
    InvokeMethod(*bridge, arguments);
  } else if (add) {
    retval = CefV8Value::CreateBool(ChangeListener(*bridge, true, arguments, exception));
  } else if (remove) {
    ChangeListener(*bridge, false, arguments, exception);
    retval = CefV8Value::CreateBool(false);
  } else {
    ReportJSResult(*bridge, arguments, exception);
  }
  return true;
}

void BridgeFunctionHandler::InvokeMethod(FrameBridge& bridge, const CefV8ValueList& arguments) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(kInvokeMethodMessage);
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  for (size_t i = 0; i < arguments.size(); ++i) list->SetValue(i, ToCefValue(arguments[i]));
  bridge.SendToBrowser(message);
}

bool BridgeFunctionHandler::ChangeListener(FrameBridge& bridge, bool add,
                                           const CefV8ValueList& arguments, CefString& exception) {
  if (arguments.size() != 2) {
    exception = "Invalid arguments; expecting 2 arguments";
    return false;
  }
  if (!arguments[0]->IsString()) {
    exception = "Invalid arguments; argument 1 must be a string";
    return false;
  }
  if (!arguments[1]->IsFunction()) {
    exception = "Invalid arguments; argument 2 must be a function";
    return false;
  }
  CefString event_name = arguments[0]->GetStringValue();
  if (add) {
    bridge.listeners().Add(event_name, {arguments[1], CefV8Context::GetCurrentContext()});
  } else {
    bridge.listeners().Remove(event_name, arguments[1]);
  }
  return true;
}

void BridgeFunctionHandler::ReportJSResult(FrameBridge& bridge, const CefV8ValueList& arguments,
                                           CefString& exception) {
  if (arguments.size() != 2) {
    exception = "Invalid argument; expecting 2 argument";
    return;
  }
  if (!arguments[0]->IsDouble()) {
    exception = "Invalid argument; argument 1 must be a double";
    return;
  }
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(kReportJSResultMessage);
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  list->SetValue(0, ToCefValue(arguments[0]));
  list->SetValue(1, ToCefValue(arguments[1]));
  bridge.SendToBrowser(message);
}
