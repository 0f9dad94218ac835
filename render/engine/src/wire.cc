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

std::string FormatDouble(double d) {
  if (std::isnan(d))
    return "nan";
  if (std::isinf(d))
    return d > 0 ? "inf" : "-inf";
  char buf[40];
  for (int precision = 15; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, d);
    if (std::strtod(buf, nullptr) == d)
      break;
  }
  return buf;
}

void Write(std::string& out, const CefRefPtr<CefValue>& value);

// A null list is written as [], the same as an empty one.
void WriteListTo(std::string& out, const CefRefPtr<CefListValue>& list) {
  out += '[';
  for (size_t i = 0; list && i < list->GetSize(); ++i) {
    if (i)
      out += ", ";
    Write(out, list->GetValue(i));
  }
  out += ']';
}

// Keys are written as bare quoted strings without the s: tag, in the order GetKeys returns them;
// ReadDictionaryInto expects just that form.
void WriteDictionaryTo(std::string& out, const CefRefPtr<CefDictionaryValue>& dict) {
  out += '{';
  CefDictionaryValue::KeyList keys;
  dict->GetKeys(keys);
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i)
      out += ", ";
    AppendString(out, keys[i]);
    out += ": ";
    Write(out, dict->GetValue(keys[i]));
  }
  out += '}';
}

// The tag before a scalar keeps its type through a round trip: the int 1 is written as i:1 and the
// double 1.0 as d:1. A null pointer and a value of type VTYPE_INVALID both come out as the word
// invalid.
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
      out += "s:";
      AppendString(out, value->GetString());
      break;
    case VTYPE_BINARY: {
      CefRefPtr<CefBinaryValue> binary = value->GetBinary();
      std::string bytes(binary->GetSize(), '\0');
      binary->GetData(&bytes[0], bytes.size(), 0);
      out += "b:";
      static const char kHex[] = "0123456789abcdef";
      // The loop variable is unsigned so that bytes from 0x80 up give an index within kHex; 0xf3
      // picks 15 and then 3.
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

void SkipBlanks(const std::string& text, size_t& pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
    ++pos;
}

// Moves pos only on a match, which lets Read try one word after another at the same place. Text
// shorter than the word does not match. What follows the word is not looked at here.
bool Consume(const std::string& text, size_t& pos, const char* word) {
  size_t n = std::strlen(word);
  if (text.compare(pos, n, word) != 0)
    return false;
  pos += n;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The characters of a number token.
std::string NumberToken(const std::string& text, size_t& pos) {
  size_t start = pos;
  // The set also holds the letters of inf and nan, which FormatDouble can write. The token may
  // still be nonsense such as 1-2; the caller finds out by checking that the conversion used all
  // of it.
  while (pos < text.size() && std::strchr("+-.0123456789eEinfaINFA", text[pos]) != nullptr)
    ++pos;
  return text.substr(start, pos - start);
}

// Reads one value at pos into out and leaves pos just behind it. After a false return pos and out
// may have changed already, so neither can be used for another attempt.
bool Read(const std::string& text, size_t& pos, int depth, CefValue& out);

// Each value is built once, in its place in the tree: nothing is copied on the way up.
bool ReadListInto(const std::string& text, size_t& pos, int depth, CefValue& out) {
  ++pos;  // [
  out.SetList(CefListValue::Create());
  // The handle is taken from out after the set, so the elements added below go into the list that
  // out holds.
  CefRefPtr<CefListValue> list = out.GetList();
  SkipBlanks(text, pos);
  if (pos < text.size() && text[pos] == ']') {
    ++pos;
    return true;
  }
  for (;;) {
    size_t index = list->GetSize();
    // The null makes a slot for the element, and Read then fills that slot through GetValue. This
    // relies on GetValue giving access to the slot itself, since nothing is stored back
    // afterwards.
    list->SetNull(index);
    if (!Read(text, pos, depth + 1, *list->GetValue(index)))
      return false;
    if (list->GetType(index) == VTYPE_INVALID)
      list->SetNull(index);  // stored as null
    SkipBlanks(text, pos);
    // A comma must be followed by another value: in [i:1,] the next Read meets the closing
    // bracket, matches nothing and the whole list fails.
    if (pos < text.size() && text[pos] == ',') {
      ++pos;
      continue;
    }
    if (pos < text.size() && text[pos] == ']') {
      ++pos;
      return true;
    }
    return false;
  }
}

bool ReadDictionaryInto(const std::string& text, size_t& pos, int depth, CefValue& out) {
  ++pos;  // {
  out.SetDictionary(CefDictionaryValue::Create());
  CefRefPtr<CefDictionaryValue> dict = out.GetDictionary();
  SkipBlanks(text, pos);
  if (pos < text.size() && text[pos] == '}') {
    ++pos;
    return true;
  }
  for (;;) {
    CefString key;
    if (!ReadString(text, pos, key))
      return false;
    SkipBlanks(text, pos);
    if (pos >= text.size() || text[pos] != ':')
      return false;
    ++pos;
    // Makes the slot that Read fills through entry. A repeated key is reset here and the later
    // value wins: {"a": i:1, "a": i:2} ends with a as 2.
    dict->SetNull(key);
    CefRefPtr<CefValue> entry = dict->GetValue(key);
    if (!Read(text, pos, depth + 1, *entry))
      return false;
    if (entry->GetType() == VTYPE_INVALID)
      entry->SetNull();  // stored as null
    SkipBlanks(text, pos);
    if (pos < text.size() && text[pos] == ',') {
      ++pos;
      continue;
    }
    if (pos < text.size() && text[pos] == '}') {
      ++pos;
      return true;
    }
    return false;
  }
}

bool Read(const std::string& text, size_t& pos, int depth, CefValue& out) {
  // Checked before anything else so that the recursion through lists and dictionaries is bounded.
  // The outermost value has depth 0, so depth 2000 is still read and 2001 is refused.
  if (depth > kMaxParseDepth)
    return false;
  SkipBlanks(text, pos);
  if (pos >= text.size())
    return false;
  char c = text[pos];
  if (c == '[')
    return ReadListInto(text, pos, depth, out);
  if (c == '{')
    return ReadDictionaryInto(text, pos, depth, out);
  if (Consume(text, pos, "null")) {
    out.SetNull();
  } else if (Consume(text, pos, "invalid")) {
    // a fresh value stays invalid; inside a list or dictionary the caller stores null
  } else if (Consume(text, pos, "true")) {
    out.SetBool(true);
  } else if (Consume(text, pos, "false")) {
    out.SetBool(false);
  } else if (Consume(text, pos, "i:")) {
    std::string token = NumberToken(text, pos);
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    long long n = std::strtoll(token.c_str(), &end, 10);
    // An empty token needs its own test because *end is then the terminator, as after a full
    // conversion. i:1.5 fails as *end is the point, and i:2147483648 fails the range test.
    if (token.empty() || *end || errno || n < INT32_MIN || n > INT32_MAX)
      return false;
    out.SetInt(static_cast<int>(n));
  } else if (Consume(text, pos, "d:")) {
    std::string token = NumberToken(text, pos);
    char* end = nullptr;
    // strtod understands inf, -inf and nan, so the special texts of FormatDouble come back as the
    // same kind of value.
    double d = std::strtod(token.c_str(), &end);
    if (token.empty() || *end)
      return false;
    out.SetDouble(d);
  } else if (Consume(text, pos, "s:")) {
    CefString s;
    if (!ReadString(text, pos, s))
      return false;
    out.SetString(s);
  } else if (Consume(text, pos, "b:")) {
    std::string bytes;
    // Takes whole pairs of digits in either case. For b:3f0 it reads the byte 0x3f and leaves the
    // last 0 in the text, where an enclosing list or dictionary fails on it.
    while (pos + 1 < text.size() && HexDigit(text[pos]) >= 0 && HexDigit(text[pos + 1]) >= 0) {
      bytes += static_cast<char>(HexDigit(text[pos]) * 16 + HexDigit(text[pos + 1]));
      pos += 2;
    }
    out.SetBinary(CefBinaryValue::Create(bytes.data(), bytes.size()));
  } else {
    return false;
  }
  return true;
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

// Quotes, backslashes and control characters are escaped and the rest goes out as UTF-8.
// ReadString undoes each escape used here.
void AppendString(std::string& out, const CefString& text) {
  const std::u16string& s = text.ToString16();
  // A lower bound: one byte per unit, as for ASCII, plus the two quotes. Other characters may make
  // the string grow further.
  out.reserve(out.size() + s.size() + 2);
  out += '"';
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
      // Both halves are converted together because only the pair names a character: D83D DE00
      // becomes the four bytes F0 9F 98 80. The extra step of i then passes over the second half.
      out += cefimpl::Utf16ToUtf8(s.substr(i, 2));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      AppendEscapedUnit(out, c);  // an unpaired surrogate stays exact
    } else {
      out += cefimpl::Utf16ToUtf8(std::u16string(1, c));
    }
  }
  out += '"';
}

std::string WriteString(const CefString& text) {
  std::string out;
  AppendString(out, text);
  return out;
}

void AppendList(std::string& out, const CefRefPtr<CefListValue>& list) { WriteListTo(out, list); }

// Returns null on failure, whereas the word invalid gives a non-null value of invalid type. Text
// behind the value is not an error here; the caller can see from pos where reading ended.
CefRefPtr<CefValue> ReadValue(const std::string& text, size_t& pos) {
  CefRefPtr<CefValue> value = CefValue::Create();
  return Read(text, pos, 0, *value) ? value : nullptr;
}

// Sets out only once the closing quote is found, so a failed read leaves it as it was, though pos
// may have moved.
bool ReadString(const std::string& text, size_t& pos, CefString& out) {
  SkipBlanks(text, pos);
  if (pos >= text.size() || text[pos] != '"')
    return false;
  ++pos;
  std::u16string result;
  size_t run = pos;               // start of the plain UTF-8 bytes not yet converted
  auto flush = [&](size_t end) {  // the run ends before end
    // For a string without escapes the converted text is moved straight into result instead of
    // being appended to it.
    if (result.empty())
      result = cefimpl::Utf8ToUtf16(text.data() + run, end - run);
    else
      result += cefimpl::Utf8ToUtf16(text.data() + run, end - run);
  };
  while (pos < text.size()) {
    char c = text[pos++];
    // Testing single bytes is enough, since each byte of a multi-byte UTF-8 character is 0x80 or
    // higher and cannot look like a quote or backslash.
    if (c == '"') {
      flush(pos - 1);
      out = CefString(std::move(result));
      return true;
    }
    if (c != '\\')
      continue;
    // pos is already past the backslash, so pos - 1 ends the run just before it.
    flush(pos - 1);
    if (pos >= text.size())
      return false;
    char e = text[pos++];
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
      // Takes exactly four hex digits for one UTF-16 unit: 0041 adds up to 4 * 16 + 1 = 65, the
      // letter A. A surrogate pair is written as two escapes, and its halves meet again in result.
      case 'u': {
        if (pos + 4 > text.size())
          return false;
        unsigned unit = 0;
        for (int k = 0; k < 4; ++k) {
          int d = HexDigit(text[pos + k]);
          if (d < 0)
            return false;
          unit = unit * 16 + static_cast<unsigned>(d);
        }
        pos += 4;
        result += static_cast<char16_t>(unit);
        break;
      }
      default:
        return false;
    }
    // The next plain run starts behind the escape; otherwise the following flush would convert the
    // escape's own characters too.
    run = pos;
  }
  return false;
}

}  // namespace cef_wire
