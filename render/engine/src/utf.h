// Conversions between UTF-8, UTF-16 and the CESU-8 form that Duktape keeps strings in.
#ifndef TARVIK_RENDER_ENGINE_SRC_UTF_H_
#define TARVIK_RENDER_ENGINE_SRC_UTF_H_

#include <cstddef>
#include <string>

namespace cefimpl {

// Invalid UTF-8 sequences become U+FFFD.
std::u16string Utf8ToUtf16(const char* data, size_t size);
inline std::u16string Utf8ToUtf16(const std::string& s) { return Utf8ToUtf16(s.data(), s.size()); }
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::u16string& s);
// Every UTF-16 code unit on its own (surrogates as three-byte sequences).
std::string Utf16ToCesu8(const std::u16string& s);
// Duktape's internal form; code points above U+FFFF become surrogate pairs.
std::u16string Cesu8ToUtf16(const char* data, size_t size);

}  // namespace cefimpl

#endif  // TARVIK_RENDER_ENGINE_SRC_UTF_H_
