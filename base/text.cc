#include "base/text.h"

namespace lanvela {

Utf8Char decodeUtf8(std::string_view s, size_t i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = at(i);
  if (b0 < 0x80) return {b0, 1};
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {};
  }
  if (i + len > s.size()) return {};
  for (size_t k = 1; k < len; ++k) {
    const unsigned char b = at(i + k);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return {};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, len};
}

void appendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const Utf8Char c = decodeUtf8(s, i);
    if (c.len == 0) return false;
    i += c.len;
  }
  return true;
}

std::string toValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const Utf8Char c = decodeUtf8(s, i);
    if (c.len == 0) {
      out += kReplacementChar;
      ++i;
    } else {
      out.append(s.substr(i, c.len));
      i += c.len;
    }
  }
  return out;
}

size_t codePointCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) {
    const size_t len = decodeUtf8(s, i).len;
    i += len == 0 ? 1 : len;
  }
  return n;
}

bool isUnicodeSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trimAsciiSpace(std::string_view s) {
  size_t begin = s.find_first_not_of(kAsciiSpace);
  if (begin == std::string_view::npos) return {};
  size_t end = s.find_last_not_of(kAsciiSpace);
  return s.substr(begin, end - begin + 1);
}

std::string_view trimUnicodeSpace(std::string_view s) {
  while (!s.empty()) {
    const Utf8Char c = decodeUtf8(s, 0);
    if (c.len == 0 || !isUnicodeSpace(c.cp)) break;
    s.remove_prefix(c.len);
  }
  while (!s.empty()) {
    // Every white-space character is at most three bytes long.
    size_t cut = 0;
    for (size_t len = 1; len <= 3 && len <= s.size() && cut == 0; ++len) {
      const Utf8Char c = decodeUtf8(s, s.size() - len);
      if (c.len == len && isUnicodeSpace(c.cp)) cut = len;
    }
    if (cut == 0) break;
    s.remove_suffix(cut);
  }
  return s;
}

}  // namespace lanvela
