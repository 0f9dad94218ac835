// Cost of addEventListener/removeEventListener churn in the renderer: the same pairs run by
// a page script outside a delivery and by a listener inside one, once with an otherwise
// empty registry and once beside many listeners of other names. Real scripts in an engine
// host of this process; prints medians and ratios, asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cef_engine_host.h"
#include "renderer_app.h"

namespace {

const int kRuns = 5;

std::string Quote(const std::string& script) { return cef_wire::WriteString(script); }

// The page function churn(n): n pairs, each adding a fresh function and removing it again.
const char kChurn[] =
    "function churn(n) { for (var i = 0; i < n; i++) {"
    "  var f = function () {}; webobj.addEventListener('ev', f);"
    "  webobj.removeEventListener('ev', f); } }";

struct Host {
  std::vector<std::string> output;
  CefEngineHost host{new RendererApp("webobj"),
                     [this](const std::string& line) { output.push_back(line); }};
  explicit Host(int other_listeners) {
    host.Start();
    host.HandleLine("browser-created 1");
    host.HandleLine("context-created 1 10");
    Eval(std::string(kChurn) + "; for (var i = 0; i < " + std::to_string(other_listeners) +
         "; i++) webobj.addEventListener('other' + (i % 8000), function () {});");
  }
  void Eval(const std::string& script) { host.HandleLine("eval 1 10 " + Quote(script)); }
};

// Median milliseconds of pairs add/remove pairs, inside or outside a delivery.
double ChurnMs(int pairs, int other_listeners, bool inside) {
  std::vector<double> ms;
  for (int run = 0; run < kRuns; ++run) {
    Host host(other_listeners);
    const std::string call = "churn(" + std::to_string(pairs) + ")";
    std::string command = "eval 1 10 " + Quote(call);
    if (inside) {
      host.Eval("webobj.addEventListener('go', function () { " + call + "; });");
      command = R"(message 1 10 "CefViewClientBrowser.TriggerEvent" [s:"go"])";
    }
    auto start = std::chrono::steady_clock::now();
    host.host.HandleLine(command);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

void Row(const char* what, int pairs, int other_listeners) {
  double outside = ChurnMs(pairs, other_listeners, false);
  double inside = ChurnMs(pairs, other_listeners, true);
  std::printf("%-36s %6d pairs  outside %9.1f ms  inside %9.1f ms  inside/outside %5.2f\n", what,
              pairs, outside, inside, inside / outside);
}

}  // namespace

int main() {
  std::printf("listener churn, median of %d runs\n", kRuns);
  Row("empty registry", 10000, 0);
  Row("empty registry", 40000, 0);
  Row("beside 80,000 listeners of 8,000 names", 10000, 80000);
  // Work that grows linearly with the pairs: 40,000 pairs take about four times 10,000.
  double small = ChurnMs(10000, 0, true), large = ChurnMs(40000, 0, true);
  std::printf("inside a delivery, 40,000 / 10,000 pairs: %.2f (linear: 4)\n", large / small);
  return 0;
}
