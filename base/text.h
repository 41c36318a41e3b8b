// Text helpers: UTF-8 decoding and validation, the two white-space sets,
// trimming, and the pattern options for raw bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/ascii.h"
#include "platform/byte_patterns.h"
#include "platform/unicode.h"

namespace lanvela {

// ASCII white space: blank, tab, LF, VT, FF, CR.
inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";

// U+FFFD, the stand-in for bytes that are not valid UTF-8.
inline constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

// The UTF-8 decoder of the platform layer, so that the file names made here
// and the paths made there read the same bytes the same way.
using platform::Utf8Char;
using platform::decodeUtf8;
using platform::appendUtf8;

bool validUtf8(std::string_view s);

// s with every byte that starts no valid sequence replaced by U+FFFD.
std::string toValidUtf8(std::string_view s);

// Code points in s, a byte that starts no valid sequence counting as one.
// Lower-case hex digits of n bytes, two per byte.
std::string hexText(const void* bytes, size_t n);

// The longest start of s of at most maxBytes that does not end inside a
// UTF-8 sequence.
std::string_view utf8Prefix(std::string_view s, size_t maxBytes);

size_t codePointCount(std::string_view s);

// The characters of Unicode's White_Space property.
bool isUnicodeSpace(char32_t c);

// s without kAsciiSpace at either end.
std::string_view trimAsciiSpace(std::string_view s);

// s without Unicode white space at either end; invalid bytes are kept.
std::string_view trimUnicodeSpace(std::string_view s);

// ASCII letter case, from the platform layer, which compares names too:
// lowerAscii of one byte, equalsNoCase, startsWithNoCase, endsWithNoCase.
using platform::lowerAscii;
using platform::equalsNoCase;
using platform::startsWithNoCase;
using platform::endsWithNoCase;

// s with A to Z lowered; every other byte as it is.
std::string lowerAscii(std::string_view s);

// s for XML text or a value in double quotes: & < > " written as &amp;
// &lt; &gt; &quot;, every other byte as it is.
std::string escapeXml(std::string_view s);

// The value of a hexadecimal digit in either case; -1 for any other byte.
constexpr int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The options for patterns over raw bytes, from the platform layer, which
// reads console output with them.
using platform::byteWise;

}  // namespace lanvela
