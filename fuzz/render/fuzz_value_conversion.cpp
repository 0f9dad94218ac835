// The renderer's value conversion: a value tree (read from the engine host's format) made
// into a script value and back must give the tree that the conversion rules give, written
// out here once more.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "cef_engine_host.h"
#include "value_conversion.h"

namespace {

void check(bool condition) {
  if (!condition)
    std::abort();
}

// Keeps the context of frame 1.
class Keeper : public CefRenderProcessHandler {
 public:
  void OnContextCreated(CefRefPtr<CefBrowser>,
                        CefRefPtr<CefFrame>,
                        CefRefPtr<CefV8Context> created) override {
    context = created;
  }
  CefRefPtr<CefV8Context> context;

 private:
  IMPLEMENT_REFCOUNTING(Keeper);
};

// Tree to script and back: null for what a script cannot hold (invalid, binary) or what lies
// deeper than the conversions go; a number that passes the int test is an int.
void Expected(const CefRefPtr<CefValue>& value, int depth, CefValue& out) {
  if (depth > kMaxConversionDepth) {
    out.SetNull();
    return;
  }
  switch (value->GetType()) {
    case VTYPE_BOOL:
      out.SetBool(value->GetBool());
      break;
    case VTYPE_INT:
      out.SetInt(value->GetInt());
      break;
    case VTYPE_DOUBLE: {
      double d = value->GetDouble();
      if (d >= -2147483648.0 && d <= 2147483647.0 && d == std::floor(d) &&
          !(d == 0 && std::signbit(d)))
        out.SetInt(static_cast<int>(d));
      else
        out.SetDouble(d);
      break;
    }
    case VTYPE_STRING:
      out.SetString(value->GetString());
      break;
    case VTYPE_LIST: {
      CefRefPtr<CefListValue> from = value->GetList();
      out.SetList(CefListValue::Create());
      CefRefPtr<CefListValue> to = out.GetList();
      to->SetSize(from->GetSize());
      for (size_t i = 0; i < from->GetSize(); ++i)
        Expected(from->GetValue(i), depth + 1, *to->GetValue(i));
      break;
    }
    case VTYPE_DICTIONARY: {
      CefRefPtr<CefDictionaryValue> from = value->GetDictionary();
      out.SetDictionary(CefDictionaryValue::Create());
      CefRefPtr<CefDictionaryValue> to = out.GetDictionary();
      CefDictionaryValue::KeyList keys;
      from->GetKeys(keys);
      for (const CefString& key : keys) {
        to->SetNull(key);
        Expected(from->GetValue(key), depth + 1, *to->GetValue(key));
      }
      break;
    }
    default:
      out.SetNull();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CefRefPtr<Keeper> keeper = new Keeper();
  static CefEngineHost* host = [] {
    auto* made = new CefEngineHost(keeper, [](const std::string&) {});
    made->Start();
    made->HandleLine("browser-created 1");
    made->HandleLine("context-created 1 1");
    return made;
  }();
  (void)host;

  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t pos = 0;
  CefRefPtr<CefValue> tree = cef_wire::ReadValue(input, pos);
  if (!tree)
    return 0;

  check(keeper->context->Enter());
  CefRefPtr<CefValue> back = ToCefValue(ToV8Value(tree));
  check(keeper->context->Exit());
  CefRefPtr<CefValue> expected = CefValue::Create();
  Expected(tree, 0, *expected);
  check(cef_wire::WriteValue(back) == cef_wire::WriteValue(expected));
  return 0;
}
