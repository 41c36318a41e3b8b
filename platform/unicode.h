// UTF-8 decoding and the conversions between UTF-8 and UTF-16, the same on
// every system: the Windows paths are made with them, and base/text.h
// builds its UTF-8 helpers on them, so a name is the same text everywhere.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lanvela::platform {

struct Utf8Char {
  char32_t cp = 0;
  size_t len = 0;  // 0: no valid sequence starts here
};

// The valid UTF-8 sequence that starts at s[i] (i < s.size()). Overlong
// forms, surrogates, values past U+10FFFF and sequences cut short are not
// valid.
Utf8Char decodeUtf8(std::string_view s, size_t i);

// Appends the UTF-8 form of the code point cp.
void appendUtf8(char32_t cp, std::string& out);

// UTF-16 of s; every byte that starts no valid sequence becomes one U+FFFD.
std::u16string utf16FromUtf8(std::string_view s);

// UTF-8 of s; every unpaired surrogate becomes U+FFFD.
std::string utf8FromUtf16(std::u16string_view s);

}  // namespace lanvela::platform
