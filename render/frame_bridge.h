// The bridge of one frame: the bridge object with "invokeMethod", "addEventListener" and
// "removeEventListener", the window function "__report_js_result__", and the listeners
// that events from the browser side are delivered to.
#ifndef TARVIK_RENDER_FRAME_BRIDGE_H_
#define TARVIK_RENDER_FRAME_BRIDGE_H_

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "cef_browser.h"
#include "cef_v8.h"
#include "cef_values.h"

extern const char kDefaultBridgeObjectName[];  // "CefViewClient"
extern const char kReportJSResultFunction[];   // "__report_js_result__"

struct ListenerEntry {
  CefRefPtr<CefV8Value> callback;
  CefRefPtr<CefV8Context> context;  // current when the listener was added
};

// Listener lists by event name, in registration order. Two entries are the same listener
// when their callbacks are the same function. Lists may change while they are walked:
// a walk reaches the entries listed when it began and those added while they ran (not
// those that the latecomers add in turn), so it always ends; an entry removed during a
// walk is not called any more, and one removed and added again is still one entry,
// called at most once in the walk. Removal outside a walk unlinks at once.
class ListenerRegistry {
 public:
  // Appends the entry unless its callback is already listed under the name.
  void Add(const CefString& name, const ListenerEntry& entry);
  // Removes every entry under the name whose callback is the function.
  void Remove(const CefString& name, const CefRefPtr<CefV8Value>& callback);
  // Calls visit for each entry of the name's live list, as described above.
  void ForEach(const CefString& name, const std::function<void(const ListenerEntry&)>& visit);
  // The context has been released: its entries stay, but let go of the callback and the
  // context (and so of everything the function's scope holds). They never run again.
  void ReleaseContext(const CefRefPtr<CefV8Context>& context);

  bool HasName(const CefString& name) const { return lists_.count(name) != 0; }
  size_t Count(const CefString& name) const;  // listed entries of the name

 private:
  struct Node {
    ListenerEntry entry;    // callback and context none once the context is released
    uint64_t id;            // the listener; kept when it is removed and added again in a walk
    uint64_t serial;        // order of addition
    uint64_t visited_span;  // the walk span in which a walk last called it
    bool removed = false;   // removed after a walk of this span called it
  };
  typedef std::list<Node> List;

  void Unlink(List& list, List::iterator node);  // or only marks it, during a walk
  void PurgeRemoved();

  std::map<CefString, List> lists_;  // a name, once entered, stays
  int walks_ = 0;                    // ForEach calls in progress
  uint64_t span_ = 0;                // counts the times walks_ left 0
  uint64_t next_id_ = 1;
  uint64_t next_serial_ = 1;
  std::vector<List*> marked_;  // lists holding removed nodes, purged when the walks end
};

class BridgeFunctionHandler;

class FrameBridge : public virtual CefBaseRefCounted {
 public:
  // Installs the bridge object under name ("CefViewClient" when empty) and the result
  // function in window, each read-only, not enumerable and not deletable. Gives none when
  // the window refuses them.
  static CefRefPtr<FrameBridge> Create(CefRefPtr<CefBrowser> browser,
                                       CefRefPtr<CefFrame> frame,
                                       CefRefPtr<CefV8Value> window,
                                       const std::string& name);

  // Calls every listener of the event, each in its own context, with the bridge object
  // as receiver and freshly converted arguments.
  void DeliverEvent(const CefString& name, CefRefPtr<CefListValue> arguments);

  // Sends the message through the bridge's frame, if the bridge holds a browser.
  void SendToBrowser(CefRefPtr<CefProcessMessage> message);

  const std::string& name() const { return name_; }
  CefRefPtr<CefV8Value> bridge_object() const { return bridge_object_; }
  ListenerRegistry& listeners() { return listeners_; }

 private:
  FrameBridge() = default;
  ~FrameBridge();

  std::string name_;
  CefRefPtr<CefV8Value> bridge_object_;
  CefRefPtr<CefV8Value> result_function_;
  CefRefPtr<CefBrowser> browser_;
  CefRefPtr<CefFrame> frame_;
  CefRefPtr<BridgeFunctionHandler> handler_;
  ListenerRegistry listeners_;
  IMPLEMENT_REFCOUNTING(FrameBridge);
};

// Serves the four functions. It refers back to its FrameBridge without owning it; once the
// bridge is gone (a page elsewhere can still hold one of the functions), a call does
// nothing and gives undefined.
class BridgeFunctionHandler : public CefV8Handler {
 public:
  explicit BridgeFunctionHandler(FrameBridge* bridge) : bridge_(bridge) {}
  void Detach() { bridge_ = nullptr; }

  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override;

 private:
  void InvokeMethod(FrameBridge& bridge, const CefV8ValueList& arguments);
  bool ChangeListener(FrameBridge& bridge,
                      bool add,
                      const CefV8ValueList& arguments,
                      CefString& exception);
  void ReportJSResult(FrameBridge& bridge, const CefV8ValueList& arguments, CefString& exception);

  FrameBridge* bridge_;
  IMPLEMENT_REFCOUNTING(BridgeFunctionHandler);
};

#endif  // TARVIK_RENDER_FRAME_BRIDGE_H_
