// The kinds of subprocess that TarvikCefRender runs as, from the "type" switch.
#ifndef TARVIK_RENDER_PROCESS_KIND_H_
#define TARVIK_RENDER_PROCESS_KIND_H_

#include <string>

#include "cef_command_line.h"

enum class ProcessKind {
  Unrecognised,  // no "type" switch
  Zygote,        // "zygote"
  Renderer,      // "renderer"
  Other,         // any other value, the empty one included
};

// Logs the value of "type" when there is one; the comparisons are exact.
ProcessKind ReadProcessKind(CefRefPtr<CefCommandLine> command_line);

// The "bridge-obj-name" value (UTF-8), logged; empty and not logged without the switch.
std::string ReadBridgeObjectName(CefRefPtr<CefCommandLine> command_line);

#endif  // TARVIK_RENDER_PROCESS_KIND_H_
