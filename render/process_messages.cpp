/*
 * Defines the message names and splits an event message into its name and arguments.
 * ReadTriggerEvent first turns away other messages, then requires a string in entry 0.
 */
#include "process_messages.h"

#include "log.h"

const char kInvokeMethodMessage[] = "CefViewClientRender.InvokeMethod";
const char kReportJSResultMessage[] = "CefViewClientRender.ReportJSResult";
const char kFocusedNodeChangedMessage[] = "CefViewClientRender.FocusedNodeChanged";
const char kTriggerEventMessage[] = "CefViewClientBrowser.TriggerEvent";

TriggerEvent ReadTriggerEvent(CefRefPtr<CefProcessMessage> message) {
  TriggerEvent event;
  if (!message || message->GetName() != CefString(kTriggerEventMessage))
    return event;

  // Works on a copy, because the name is removed from the list below and the message must keep it.
  CefRefPtr<CefListValue> arguments = message->GetArgumentList();
  if (arguments)
    arguments = arguments->Copy();
  if (!arguments || arguments->GetSize() == 0) {
    LogError("Invalid message arguments, event name is required");
    event.kind = TriggerEvent::Kind::Malformed;
    return event;
  }
  if (arguments->GetType(0) != VTYPE_STRING) {
    LogError("Invalid message arguments, invalid type for event name");
    event.kind = TriggerEvent::Kind::Malformed;
    return event;
  }
  event.kind = TriggerEvent::Kind::Event;
  event.name = arguments->GetString(0);
  // The later entries move down by one: ["resize", 3, 4] becomes [3, 4].
  arguments->Remove(0);
  event.arguments = arguments;
  return event;
}
