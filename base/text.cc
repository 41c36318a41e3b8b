#include "base/text.h"

namespace lanvela {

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

std::string hexText(const void* bytes, size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto* b = static_cast<const unsigned char*>(bytes);
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 15];
  }
  return out;
}

std::string_view utf8Prefix(std::string_view s, size_t maxBytes) {
  if (s.size() <= maxBytes) return s;
  size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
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

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

std::string escapeXml(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace lanvela
