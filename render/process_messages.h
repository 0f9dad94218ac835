// The process messages between TarvikCefRender and the browser side.
//
// To the browser:
//   "CefViewClientRender.InvokeMethod"      [argument 0 .. n-1 of the page's call]
//   "CefViewClientRender.ReportJSResult"    [int or double, any value]
//   "CefViewClientRender.FocusedNodeChanged" [bool: an editable node has the focus]
// From the browser:
//   "CefViewClientBrowser.TriggerEvent"     [event name (string), event arguments...]
#ifndef TARVIK_RENDER_PROCESS_MESSAGES_H_
#define TARVIK_RENDER_PROCESS_MESSAGES_H_

#include "cef_process_message.h"

extern const char kInvokeMethodMessage[];
extern const char kReportJSResultMessage[];
extern const char kFocusedNodeChangedMessage[];
extern const char kTriggerEventMessage[];

struct TriggerEvent {
  enum class Kind {
    NotEvent,   // some other message
    Malformed,  // an event message without a usable name; already logged
    Event,
  };
  Kind kind = Kind::NotEvent;
  CefString name;
  CefRefPtr<CefListValue> arguments;  // the entries after the name, in order
};

// Reads an event message; the message itself is left unchanged.
TriggerEvent ReadTriggerEvent(CefRefPtr<CefProcessMessage> message);

#endif  // TARVIK_RENDER_PROCESS_MESSAGES_H_
