// The engine host's line commands, driving the renderer program's own hooks (bridge
// objects, listeners, queries, events). Scripts come from a fixed table: "eval B F N..."
// runs script N, and the rest of the word and line follow it as they are. A page's own
// endless loop is not what is looked for here.
#include "cef_engine_host.h"
#include "renderer_app.h"

#include <cctype>
#include <cstdint>
#include <string>

namespace {

const char* const kScripts[] = {
    "webobj.addEventListener('ev', function () { webobj.invokeMethod.apply(null, arguments); })",
    "function x() { webobj.removeEventListener('ev', x); webobj.addEventListener('ev', x);"
    "  webobj.invokeMethod('x'); } webobj.addEventListener('ev', x)",
    "parent.webobj.addEventListener('ev', function (v) { __report_js_result__(1, v); })",
    "CefViewQuery({request: 'q', persistent: true,"
    "  onSuccess: function (r) { webobj.invokeMethod(r); },"
    "  onFailure: function (c, m) { webobj.invokeMethod(c, m); }})",
    "webobj.invokeMethod({a: [1, 2.5, 'x', null, true], b: {c: undefined}}, new ArrayBuffer(2))",
    "var o = {n: -0}; o.o = o; webobj.invokeMethod(o, [o, [o]]); __report_js_result__(2.5, o)",
    "webobj.addEventListener('ev', function () { throw new Error('listener'); })",
    "webobj.addEventListener('ev', function g() { webobj.removeEventListener('ev', g);"
    "  webobj.addEventListener('ev', function () { webobj.invokeMethod('late'); }); })",
    "CefViewQueryCancel(1); CefViewQuery({request: 'once'})",
    "__report_js_result__('not a number', 1)",
};
const size_t kScriptCount = sizeof kScripts / sizeof kScripts[0];

// The line as the host gets it; empty when it would run a script of its own.
std::string Rewrite(const std::string& line) {
  if (line.compare(0, 5, "eval ") != 0)
    return line;
  size_t pos = 5;
  for (int word = 0; word < 2; ++word) {  // browser and frame
    while (pos < line.size() && line[pos] == ' ')
      ++pos;
    while (pos < line.size() && line[pos] != ' ')
      ++pos;
  }
  while (pos < line.size() && line[pos] == ' ')
    ++pos;
  if (pos >= line.size() || !std::isdigit(static_cast<unsigned char>(line[pos])))
    return "";
  const std::string script = kScripts[static_cast<size_t>(line[pos] - '0') % kScriptCount];
  return line.substr(0, pos) + cef_wire::WriteString(script) + line.substr(pos + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  CefEngineHost host(new RendererApp("webobj"), [](const std::string&) {});
  host.Start();
  size_t start = 0;
  while (start < input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos)
      end = input.size();
    std::string line = Rewrite(input.substr(start, end - start));
    if (!line.empty())
      host.HandleLine(line);
    start = end + 1;
  }
  host.Shutdown();
  return 0;
}
