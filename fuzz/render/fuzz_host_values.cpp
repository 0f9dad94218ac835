// The engine host's typed value format: whatever it reads, it writes in its canonical form,
// and that form reads back to the same value.
#include "cef_engine_host.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
void check(bool condition) {
  if (!condition)
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t pos = 0;
  CefString text;
  if (cef_wire::ReadString(input, pos, text)) {
    std::string written = cef_wire::WriteString(text);
    size_t again = 0;
    CefString reread;
    check(cef_wire::ReadString(written, again, reread) && again == written.size() &&
          reread == text);
  }
  pos = 0;
  CefRefPtr<CefValue> value = cef_wire::ReadValue(input, pos);
  if (!value)
    return 0;
  check(pos <= input.size());
  const std::string written = cef_wire::WriteValue(value);
  size_t again = 0;
  CefRefPtr<CefValue> reread = cef_wire::ReadValue(written, again);
  check(reread && again == written.size() && cef_wire::WriteValue(reread) == written);
  return 0;
}
