/*
 * Converts text between UTF-8, UTF-16 and CESU-8, and gives CefString its UTF-8 constructors and
 * accessors on top of that. Decoding goes one code point at a time through Decode() and
 * AppendUtf16(), encoding through AppendUtf8(). Malformed input never fails a conversion: it turns
 * into U+FFFD, except that the CESU-8 functions let single surrogates through.
 */
#include "utf.h"

#include "cef_base.h"

namespace cefimpl {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Above U+FFFF the code point is split into a pair: U+1F600 less 0x10000 is 0xF600, whose upper
// ten bits give 0xD83D and lower ten 0xDE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one sequence at data[i]; returns the code point and advances i. With strict set,
// only shortest-form UTF-8 of scalar values is accepted; otherwise surrogates and the
// longer sequences that Duktape uses internally are accepted as well.
char32_t Decode(const unsigned char* data, size_t size, size_t& i, bool strict) {
  unsigned char c = data[i];
  if (c < 0x80) {
    ++i;
    return c;
  }
  int extra;
  char32_t cp;
  if ((c & 0xE0) == 0xC0) {
    extra = 1;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3;
    cp = c & 0x07;
  } else {
    ++i;
    return kReplacement;
  }
  size_t j = i + 1;
  for (int k = 0; k < extra; ++k, ++j) {
    if (j >= size || (data[j] & 0xC0) != 0x80) {
      // Stops at the offending byte without consuming it, so it is decoded afresh: E2 41 gives
      // U+FFFD and then "A".
      i = j;
      return kReplacement;
    }
    cp = (cp << 6) | (data[j] & 0x3F);
  }
  i = j;
  static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  // Indexed by the number of continuation bytes, this rejects overlong forms in both modes: C0 80
  // decodes to 0, below the 0x80 that two bytes must reach.
  if (cp < kMin[extra] || cp > 0x10FFFF)
    return kReplacement;
  if (strict && cp >= 0xD800 && cp <= 0xDFFF)
    return kReplacement;
  return cp;
}

}  // namespace

std::u16string Utf8ToUtf16(const char* data, size_t size) {
  std::u16string out;
  out.reserve(size);
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size;)
    AppendUtf16(out, Decode(bytes, size, i, true));
  return out;
}

std::u16string Cesu8ToUtf16(const char* data, size_t size) {
  std::u16string out;
  out.reserve(size);
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  // Each surrogate is appended as its own unit, so the halves of a pair end up side by side and
  // form valid UTF-16 again.
  for (size_t i = 0; i < size;)
    AppendUtf16(out, Decode(bytes, size, i, false));
  return out;
}

std::string Utf16ToUtf8(const std::u16string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cu = s[i];
    if (cu >= 0xD800 && cu <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      // Joins a pair: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200, which is U+1F600. The extra
      // increment skips the second half.
      AppendUtf8(out, 0x10000 + ((cu - 0xD800) << 10) + (s[i + 1] - 0xDC00));
      ++i;
    } else if (cu >= 0xD800 && cu <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, cu);
    }
  }
  return out;
}

std::string Utf16ToCesu8(const std::u16string& s) {
  std::string out;
  out.reserve(s.size());
  // A single unit is at most 0xFFFF, so the four-byte form never occurs here.
  for (char16_t cu : s)
    AppendUtf8(out, cu);
  return out;
}

}  // namespace cefimpl

CefString::CefString(const char* utf8) {
  // A null pointer leaves the string empty.
  if (utf8)
    Assign(cefimpl::Utf8ToUtf16(utf8, std::char_traits<char>::length(utf8)));
}

CefString::CefString(const std::string& utf8) { Assign(cefimpl::Utf8ToUtf16(utf8)); }

CefString::CefString(const char16_t* utf16) {
  if (utf16)
    Assign(std::u16string(utf16));
}

std::string CefString::ToString() const { return cefimpl::Utf16ToUtf8(ToString16()); }

void CefString::FromString(const std::string& utf8) { Assign(cefimpl::Utf8ToUtf16(utf8)); }
