/*
 * Both readers test for their switch before asking for its value, so an absent switch is not
 * logged. For the type this also changes the result: no switch gives Unrecognised, an empty value
 * gives Other.
 */
#include "process_kind.h"

#include "log.h"

ProcessKind ReadProcessKind(CefRefPtr<CefCommandLine> command_line) {
  if (!command_line->HasSwitch("type"))
    return ProcessKind::Unrecognised;
  std::string type = command_line->GetSwitchValue("type").ToString();
  LogInfo("process type parameter is: %s", type.c_str());
  if (type == "zygote")
    return ProcessKind::Zygote;
  if (type == "renderer")
    return ProcessKind::Renderer;
  return ProcessKind::Other;
}

std::string ReadBridgeObjectName(CefRefPtr<CefCommandLine> command_line) {
  if (!command_line->HasSwitch("bridge-obj-name"))
    return std::string();
  std::string name = command_line->GetSwitchValue("bridge-obj-name").ToString();
  LogInfo("bridge object name: %s", name.c_str());
  return name;
}
