// The typed value format of the engine host (see cef_engine_host.h).
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cef_engine_host.h"
#include "utf.h"

namespace cef_wire {
namespace {

// Deeper input is refused: the parser recurses once per level.
constexpr int kMaxParseDepth = 2000;

void AppendEscapedUnit(std::string& out, unsigned unit) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", unit);
  out += buf;
}

// Takes the first of 15, 16 and 17 significant digits that strtod reads back as the same double;
// 17 are enough for any double. 0.1 stops at 15 as "0.1", while 0.1 + 0.2 needs all 17 and gives
// "0.30000000000000004".
std::string FormatDouble(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buf[40];
  for (int precision = 15; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, d);
    if (std::strtod(buf, nullptr) == d) break;
  }
  return buf;
}

void Write(std::string& out, const CefRefPtr<CefValue>& value);

void WriteListTo(std::string& out, const CefRefPtr<CefListValue>& list) {
  out += '[';
  // The null test is part of the loop condition, so a null list is written as [].
  for (size_t i = 0; list && i < list->GetSize(); ++i) {
    if (i) out += ", ";
    Write(out, list->GetValue(i));
  }
  out += ']';
}

// Needs a non-null dict, unlike WriteListTo. Entries come out in the order GetKeys gives.
void WriteDictionaryTo(std::string& out, const CefRefPtr<CefDictionaryValue>& dict) {
  out += '{';
  CefDictionaryValue::KeyList keys;
  dict->GetKeys(keys);
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i) out += ", ";
    out += WriteString(keys[i]);
    out += ": ";
    Write(out, dict->GetValue(keys[i]));
  }
  out += '}';
}

// The tags keep types apart that would look alike: the int 1 is i:1 and the double 1 is d:1. A
// null pointer and an invalid value both become "invalid", which Read turns into a non-null
// invalid value.
void Write(std::string& out, const CefRefPtr<CefValue>& value) {
  if (!value) {
    out += "invalid";
    return;
  }
  switch (value->GetType()) {
    case VTYPE_INVALID:
      out += "invalid";
      break;
    case VTYPE_NULL:
      out += "null";
      break;
    case VTYPE_BOOL:
      out += value->GetBool() ? "true" : "false";
      break;
    case VTYPE_INT:
      out += "i:" + std::to_string(value->GetInt());
      break;
    case VTYPE_DOUBLE:
      out += "d:" + FormatDouble(value->GetDouble());
      break;
    case VTYPE_STRING:
      out += "s:" + WriteString(value->GetString());
      break;
    case VTYPE_BINARY: {
      CefRefPtr<CefBinaryValue> binary = value->GetBinary();
      std::string bytes(binary->GetSize(), '\0');
      binary->GetData(&bytes[0], bytes.size(), 0);
      out += "b:";
      static const char kHex[] = "0123456789abcdef";
      // The bytes must be unsigned here: a negative char would make c >> 4 a negative index. 0xAF
      // gives "af".
      for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
      break;
    }
    case VTYPE_DICTIONARY:
      WriteDictionaryTo(out, value->GetDictionary());
      break;
    case VTYPE_LIST:
      WriteListTo(out, value->GetList());
      break;
  }
}

// Can leave pos at the end of the text, so callers test pos before they look at a character.
void SkipBlanks(const std::string& text, size_t& pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
}

// Moves pos only on a match, which lets Read try one word after another. A text that ends inside
// the word simply does not match; pos must not lie beyond the end, or compare throws.
bool Consume(const std::string& text, size_t& pos, const char* word) {
  size_t n = std::strlen(word);
  if (text.compare(pos, n, word) != 0) return false;
  pos += n;
  return true;
}

// Accepts both cases, though Write produces lower case; -1 marks a character that is no hex digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The characters of a number token.
std::string NumberToken(const std::string& text, size_t& pos) {
  // The set is coarse and also covers exponents, "inf" and "nan". A token such as 1-2 comes out
  // whole, and the test of end in Read then refuses it.
  size_t start = pos;
  while (pos < text.size() && std::strchr("+-.0123456789eEinfaINFA", text[pos]) != nullptr) ++pos;
  return text.substr(start, pos - start);
}

CefRefPtr<CefValue> Read(const std::string& text, size_t& pos, int depth);

// Expects pos on the opening bracket. Null means malformed input, and pos then stays where reading
// stopped. After a comma an entry must follow: in [i:1,] Read meets the closing bracket and fails.
CefRefPtr<CefValue> ReadListValue(const std::string& text, size_t& pos, int depth) {
  ++pos;  // [
  CefRefPtr<CefListValue> list = CefListValue::Create();
  SkipBlanks(text, pos);
  if (pos < text.size() && text[pos] == ']') {
    ++pos;
  } else {
    for (;;) {
      CefRefPtr<CefValue> entry = Read(text, pos, depth + 1);
      if (!entry) return nullptr;
      // Setting the index just past the last entry appends.
      list->SetValue(list->GetSize(), entry);
      SkipBlanks(text, pos);
      if (pos < text.size() && text[pos] == ',') {
        ++pos;
        continue;
      }
      if (pos < text.size() && text[pos] == ']') {
        ++pos;
        break;
      }
      return nullptr;
    }
  }
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetList(list);
  return value;
}

CefRefPtr<CefValue> ReadDictionaryValue(const std::string& text, size_t& pos, int depth) {
  ++pos;  // {
  CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
  SkipBlanks(text, pos);
  if (pos < text.size() && text[pos] == '}') {
    ++pos;
  } else {
    for (;;) {
      CefString key;
      // ReadString skips the blanks before the key itself and insists on a quote, so a comma
      // before the closing brace is refused.
      if (!ReadString(text, pos, key)) return nullptr;
      SkipBlanks(text, pos);
      if (pos >= text.size() || text[pos] != ':') return nullptr;
      ++pos;
      CefRefPtr<CefValue> entry = Read(text, pos, depth + 1);
      if (!entry) return nullptr;
      dict->SetValue(key, entry);
      SkipBlanks(text, pos);
      if (pos < text.size() && text[pos] == ',') {
        ++pos;
        continue;
      }
      if (pos < text.size() && text[pos] == '}') {
        ++pos;
        break;
      }
      return nullptr;
    }
  }
  CefRefPtr<CefValue> value = CefValue::Create();
  value->SetDictionary(dict);
  return value;
}

// Reads one value at pos and leaves pos just behind it. Null means refused input, which is not the
// same as the word "invalid". The outermost value has depth 0, so one at depth 2000 is still read
// and one at 2001 is not.
CefRefPtr<CefValue> Read(const std::string& text, size_t& pos, int depth) {
  if (depth > kMaxParseDepth) return nullptr;
  SkipBlanks(text, pos);
  if (pos >= text.size()) return nullptr;
  CefRefPtr<CefValue> value = CefValue::Create();
  char c = text[pos];
  if (c == '[') return ReadListValue(text, pos, depth);
  if (c == '{') return ReadDictionaryValue(text, pos, depth);
  if (Consume(text, pos, "null")) {
    value->SetNull();
  } else if (Consume(text, pos, "invalid")) {
    // stays invalid
  } else if (Consume(text, pos, "true")) {
    value->SetBool(true);
  } else if (Consume(text, pos, "false")) {
    value->SetBool(false);
  } else if (Consume(text, pos, "i:")) {
    std::string token = NumberToken(text, pos);
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    long long n = std::strtoll(token.c_str(), &end, 10);
    // An empty token needs its own test because strtoll leaves end at the terminator there too.
    // 2147483648 fits a long long and is stopped by the range test.
    if (token.empty() || *end || errno || n < INT32_MIN || n > INT32_MAX) return nullptr;
    value->SetInt(static_cast<int>(n));
  } else if (Consume(text, pos, "d:")) {
    std::string token = NumberToken(text, pos);
    char* end = nullptr;
    // Also reads the "inf", "-inf" and "nan" that FormatDouble writes.
    double d = std::strtod(token.c_str(), &end);
    if (token.empty() || *end) return nullptr;
    value->SetDouble(d);
  } else if (Consume(text, pos, "s:")) {
    CefString s;
    if (!ReadString(text, pos, s)) return nullptr;
    value->SetString(s);
  } else if (Consume(text, pos, "b:")) {
    std::string bytes;
    // Takes whole pairs only: b:abc yields the byte 0xAB and leaves the c, which a surrounding
    // list then refuses as neither comma nor bracket.
    while (pos + 1 < text.size() && HexDigit(text[pos]) >= 0 && HexDigit(text[pos + 1]) >= 0) {
      bytes += static_cast<char>(HexDigit(text[pos]) * 16 + HexDigit(text[pos + 1]));
      pos += 2;
    }
    value->SetBinary(CefBinaryValue::Create(bytes.data(), bytes.size()));
  } else {
    return nullptr;
  }
  return value;
}

}  // namespace

std::string WriteValue(const CefRefPtr<CefValue>& value) {
  std::string out;
  Write(out, value);
  return out;
}

std::string WriteList(const CefRefPtr<CefListValue>& list) {
  std::string out;
  WriteListTo(out, list);
  return out;
}

// Walks the UTF-16 units and escapes quotes, backslashes and control characters, so the result
// holds no raw newline and fits a line protocol. Everything else goes out as UTF-8, except
// unpaired surrogates, which have no valid UTF-8 form.
std::string WriteString(const CefString& text) {
  const std::u16string& s = text.ToString16();
  std::string out = "\"";
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c == u'"' || c == u'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      switch (c) {
        case u'\n':
          out += "\\n";
          break;
        case u'\r':
          out += "\\r";
          break;
        case u'\t':
          out += "\\t";
          break;
        default:
          AppendEscapedUnit(out, c);
      }
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
               s[i + 1] <= 0xDFFF) {
      // Both halves must be converted together: D83D DE00 is one character of four UTF-8 bytes.
      out += cefimpl::Utf16ToUtf8(s.substr(i, 2));
      // Steps over the low half, which would otherwise be written again as an unpaired surrogate.
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      AppendEscapedUnit(out, c);  // an unpaired surrogate stays exact
    } else {
      out += cefimpl::Utf16ToUtf8(std::u16string(1, c));
    }
  }
  out += '"';
  return out;
}

// Text behind the value is not looked at; a caller that wants all of it used compares pos with the
// size.
CefRefPtr<CefValue> ReadValue(const std::string& text, size_t& pos) { return Read(text, pos, 0); }

// Collects plain bytes in run and converts them together, since one character may span several
// bytes. out is set only on success, while pos may have moved on failure as well.
bool ReadString(const std::string& text, size_t& pos, CefString& out) {
  SkipBlanks(text, pos);
  if (pos >= text.size() || text[pos] != '"') return false;
  ++pos;
  std::u16string result;
  std::string run;  // plain UTF-8 bytes not yet converted
  auto flush = [&]() {
    result += cefimpl::Utf8ToUtf16(run);
    run.clear();
  };
  while (pos < text.size()) {
    char c = text[pos++];
    if (c == '"') {
      flush();
      out = CefString(std::move(result));
      return true;
    }
    if (c != '\\') {
      run += c;
      continue;
    }
    if (pos >= text.size()) return false;
    char e = text[pos++];
    // The bytes before the escape must reach result first, or the escaped character would land
    // ahead of them.
    flush();
    switch (e) {
      case '"':
        result += u'"';
        break;
      case '\\':
        result += u'\\';
        break;
      case '/':
        result += u'/';
        break;
      case 'b':
        result += u'\b';
        break;
      case 'f':
        result += u'\f';
        break;
      case 'n':
        result += u'\n';
        break;
      case 'r':
        result += u'\r';
        break;
      case 't':
        result += u'\t';
        break;
      case 'u': {
        if (pos + 4 > text.size()) return false;
        unsigned unit = 0;
        for (int k = 0; k < 4; ++k) {
          int d = HexDigit(text[pos + k]);
          if (d < 0) return false;
          unit = unit * 16 + static_cast<unsigned>(d);
        }
        pos += 4;
        // Appended as a bare unit, without a surrogate check: two escapes in a row can form a
        // pair, and a lone half survives the round trip.
        result += static_cast<char16_t>(unit);
        break;
      }
      default:
        return false;
    }
  }
  // The text ended before the closing quote.
  return false;
}

}  // namespace cef_wire
