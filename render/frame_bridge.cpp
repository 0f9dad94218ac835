/*
 * Puts a bridge object and a result function into a frame's JavaScript window and links them with
 * the browser process. Script calls arrive in BridgeFunctionHandler::Execute, which turns method
 * calls and result reports into process messages and passes listener changes to the
 * ListenerRegistry. In the other direction, DeliverEvent walks the registry and runs the
 * callbacks, each in the context it was added from. Callbacks may change the registry while it is
 * being walked, so its nodes carry ids, serials and marks. The handler can outlive its bridge,
 * which detaches it on destruction.
 */
#include "frame_bridge.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "process_messages.h"
#include "value_conversion.h"

const char kDefaultBridgeObjectName[] = "CefViewClient";
const char kReportJSResultFunction[] = "__report_js_result__";

namespace {

const char kInvokeMethodFunction[] = "invokeMethod";
const char kAddEventListenerFunction[] = "addEventListener";
const char kRemoveEventListenerFunction[] = "removeEventListener";

// Page script can neither replace nor delete a property set with these flags, and it does not show
// up in for-in loops.
constexpr CefV8PropertyAttribute kFixed = V8_PROPERTY_ATTRIBUTE_READONLY |
                                          V8_PROPERTY_ATTRIBUTE_DONTENUM |
                                          V8_PROPERTY_ATTRIBUTE_DONTDELETE;

}  // namespace

// --- ListenerRegistry ---------------------------------------------------------------

void ListenerRegistry::Add(const CefString& name, const ListenerEntry& entry) {
  List& list = lists_[name];
  const Node* removed_twin = nullptr;
  for (const Node& node : list) {
    if (!node.entry.callback || !node.entry.callback->IsSame(entry.callback))
      continue;
    // A callback that is still listed is not added twice; the first entry keeps its place and its
    // context.
    if (!node.removed)
      return;
    removed_twin = &node;
  }
  // The new node always gets a fresh serial, but takes over the id of a removed twin. If a
  // callback with id 5 removes and adds itself again during a walk, the new node also has id 5 and
  // that walk does not call it twice. The copied visited_span makes a further removal mark the
  // node too, so the id stays known.
  Node node{entry, next_id_, next_serial_++, 0, false};
  if (removed_twin) {
    node.id = removed_twin->id;
    node.visited_span = removed_twin->visited_span;
  } else {
    ++next_id_;
  }
  list.push_back(node);
}

void ListenerRegistry::Unlink(List& list, List::iterator node) {
  // A node that a walk of this span has called may be the one a walk stands on, and it
  // must still be known as called if it comes back: it is only marked until the walks end.
  if (walks_ > 0 && node->visited_span == span_) {
    if (!node->removed)
      marked_.push_back(&list);
    node->removed = true;
    return;
  }
  // No running walk stands on this node, and erasing it leaves iterators to the other nodes valid.
  list.erase(node);
}

void ListenerRegistry::Remove(const CefString& name, const CefRefPtr<CefV8Value>& callback) {
  auto it = lists_.find(name);
  if (it == lists_.end())
    return;
  List& list = it->second;
  for (auto node = list.begin(); node != list.end();) {
    // Fetched before Unlink, which may erase the node and make its iterator unusable.
    auto next = std::next(node);
    if (!node->removed && node->entry.callback && node->entry.callback->IsSame(callback))
      Unlink(list, node);
    node = next;
  }
}

// Calls the entries in list order. visit may add or remove listeners or start another walk, even
// of the same name.
void ListenerRegistry::ForEach(const CefString& name,
                               const std::function<void(const ListenerEntry&)>& visit) {
  auto it = lists_.find(name);
  if (it == lists_.end())
    return;
  List& list = it->second;  // the map never drops a name, so this stays
  // Only the outermost walk opens a new span, and nested walks share it. Raising the number makes
  // the visited marks of earlier spans stale without touching the nodes.
  if (walks_++ == 0)
    ++span_;
  std::unordered_set<uint64_t> called;
  uint64_t end = next_serial_;  // the entries listed now ...
  bool extended = false;
  for (auto node = list.begin(); node != list.end(); ++node) {
    // Lets the walk take in one round of additions, so listeners that keep adding others cannot
    // make it endless. With serials 0 to 2 listed, end is 3; a callback adds 3, so end becomes 4
    // when the walk gets there. If 3 then adds 4, the walk stops before it.
    if (node->serial >= end) {
      if (extended)
        break;
      extended = true;
      end = next_serial_;  // ... and those added while they ran
    }
    if (node->removed || !node->entry.callback || !called.insert(node->id).second)
      continue;
    node->visited_span = span_;  // from here on the node is only marked when removed
    // The callback runs on a copy because ReleaseContext may clear the node's entry during the
    // call.
    ListenerEntry entry = node->entry;
    visit(entry);
  }
  // Purging waits for the outermost walk to end, as it could otherwise erase a node that an outer
  // walk stands on.
  if (--walks_ == 0)
    PurgeRemoved();
}

// Clears the entries but keeps their nodes, so a running walk does not lose its position. With no
// callback left, ForEach skips them and Add and Remove no longer match them.
void ListenerRegistry::ReleaseContext(const CefRefPtr<CefV8Context>& context) {
  for (auto& named : lists_) {
    for (Node& node : named.second) {
      if (node.entry.context && node.entry.context->IsSame(context))
        node.entry = ListenerEntry();
    }
  }
}

size_t ListenerRegistry::Count(const CefString& name) const {
  auto it = lists_.find(name);
  if (it == lists_.end())
    return 0;
  // Nodes that are only marked still sit in the list until the purge, but no longer count.
  return static_cast<size_t>(std::count_if(it->second.begin(), it->second.end(),
                                           [](const Node& node) { return !node.removed; }));
}

void ListenerRegistry::PurgeRemoved() {
  // A list is noted once for each node marked in it. Sorting brings equal pointers together, which
  // unique needs, so each list is cleaned once.
  std::sort(marked_.begin(), marked_.end());
  marked_.erase(std::unique(marked_.begin(), marked_.end()), marked_.end());
  for (List* list : marked_)
    list->remove_if([](const Node& node) { return node.removed; });
  marked_.clear();
}

// --- FrameBridge --------------------------------------------------------------------

CefRefPtr<FrameBridge> FrameBridge::Create(CefRefPtr<CefBrowser> browser,
                                           CefRefPtr<CefFrame> frame,
                                           CefRefPtr<CefV8Value> window,
                                           const std::string& name) {
  CefRefPtr<FrameBridge> bridge(new FrameBridge());
  bridge->name_ = name.empty() ? std::string(kDefaultBridgeObjectName) : name;
  bridge->browser_ = browser;
  bridge->frame_ = frame;
  // Set before the first early return: when a failure below drops the bridge, its destructor
  // detaches the handler from it.
  bridge->handler_ = new BridgeFunctionHandler(bridge.get());
  // Both go into the window or neither: the bridge object, whose name the window may refuse
  // ("window", "top"), goes first, and the two names must differ.
  if (!window || bridge->name_ == kReportJSResultFunction)
    return nullptr;

  // One handler serves all the functions, and Execute tells them apart by name. V8 values can only
  // be created while a context is entered, so the caller must see to that.
  bridge->result_function_ = CefV8Value::CreateFunction(kReportJSResultFunction, bridge->handler_);
  bridge->bridge_object_ = CefV8Value::CreateObject(nullptr, nullptr);
  if (!bridge->result_function_ || !bridge->bridge_object_)
    return nullptr;
  for (const char* function_name :
       {kInvokeMethodFunction, kAddEventListenerFunction, kRemoveEventListenerFunction}) {
    CefRefPtr<CefV8Value> function = CefV8Value::CreateFunction(function_name, bridge->handler_);
    if (!function || !bridge->bridge_object_->SetValue(function_name, function, kFixed))
      return nullptr;
  }
  if (!window->SetValue(bridge->name_, bridge->bridge_object_, kFixed) ||
      !window->SetValue(kReportJSResultFunction, bridge->result_function_, kFixed))
    return nullptr;
  return bridge;
}

// Script may still hold the functions, and with them the handler, after the bridge is gone.
// Detaching makes Execute find no bridge then.
FrameBridge::~FrameBridge() {
  if (handler_)
    handler_->Detach();
}

void FrameBridge::DeliverEvent(const CefString& name, CefRefPtr<CefListValue> arguments) {
  // A callback may release the last outside reference to this bridge; without this one, listeners_
  // would vanish in the middle of the walk.
  CefRefPtr<FrameBridge> keep(this);
  listeners_.ForEach(name, [&](const ListenerEntry& entry) {
    if (!entry.context || !entry.context->Enter())
      return;  // its context is gone
    // Converted anew for each listener because the V8 values are made in the context entered just
    // above. Null arguments mean a call without any.
    CefV8ValueList converted;
    for (size_t i = 0; arguments && i < arguments->GetSize(); ++i)
      converted.push_back(ToV8Value(arguments->GetValue(i)));
    entry.callback->ExecuteFunction(bridge_object_, converted);  // result, exception ignored
    entry.context->Exit();
  });
}

void FrameBridge::SendToBrowser(CefRefPtr<CefProcessMessage> message) {
  if (browser_ && frame_)
    frame_->SendProcessMessage(PID_BROWSER, message);
}

// --- BridgeFunctionHandler ----------------------------------------------------------

bool BridgeFunctionHandler::Execute(const CefString& name,
                                    CefRefPtr<CefV8Value>,
                                    const CefV8ValueList& arguments,
                                    CefRefPtr<CefV8Value>& retval,
                                    CefString& exception) {
  static const CefString invoke_name(kInvokeMethodFunction), add_name(kAddEventListenerFunction),
      remove_name(kRemoveEventListenerFunction), report_name(kReportJSResultFunction);
  const bool invoke = name == invoke_name;
  const bool add = name == add_name;
  const bool remove = name == remove_name;
  const bool report = name == report_name;
  // Returning false tells CEF that the call was not handled.
  if (!invoke && !add && !remove && !report)
    return false;
  if (!bridge_)
    return true;  // the frame's bridge is gone
  // Holds the bridge for the whole call, so the helpers can use it by reference.
  CefRefPtr<FrameBridge> bridge(bridge_);

  if (invoke) {
    InvokeMethod(*bridge, arguments);
  } else if (add) {
    retval = CefV8Value::CreateBool(ChangeListener(*bridge, true, arguments, exception));
  } else if (remove) {
    // The result is dropped: script gets false from removeEventListener even when the listener was
    // removed.
    ChangeListener(*bridge, false, arguments, exception);
    retval = CefV8Value::CreateBool(false);
  } else {
    ReportJSResult(*bridge, arguments, exception);
  }
  return true;
}

// Forwards the arguments in their order, without checking their number or types; a call with none
// sends an empty list.
void BridgeFunctionHandler::InvokeMethod(FrameBridge& bridge, const CefV8ValueList& arguments) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(kInvokeMethodMessage);
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  for (size_t i = 0; i < arguments.size(); ++i)
    list->SetValue(i, ToCefValue(arguments[i]));
  bridge.SendToBrowser(message);
}

// Returns true once the arguments are valid, not whether the registry changed: adding a listed
// callback or removing an unknown one also gives true. The count is checked first because the
// later checks index into the list.
bool BridgeFunctionHandler::ChangeListener(FrameBridge& bridge,
                                           bool add,
                                           const CefV8ValueList& arguments,
                                           CefString& exception) {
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
    // The current context is kept with the callback, since DeliverEvent runs later and has to
    // enter it before the call.
    bridge.listeners().Add(event_name, {arguments[1], CefV8Context::GetCurrentContext()});
  } else {
    bridge.listeners().Remove(event_name, arguments[1]);
  }
  return true;
}

// A bad call sets exception and sends nothing. Otherwise the number goes into slot 0 and the
// result, which may be of any type, into slot 1.
void BridgeFunctionHandler::ReportJSResult(FrameBridge& bridge,
                                           const CefV8ValueList& arguments,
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
