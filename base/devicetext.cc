#include "base/devicetext.h"

#include <optional>

#include "base/text.h"
#include "platform/cp949.h"
#include "platform/unicode.h"

namespace lanvela {

namespace {

bool bidiControl(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

bool lineBreakOrTab(char32_t c) { return c == '\t' || c == '\r' || c == '\n'; }

bool control(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F); }

}  // namespace

std::string deviceText(std::string_view raw, size_t max) {
  std::optional<std::string> converted;
  if (!validUtf8(raw)) converted = platform::utf8FromCp949(raw);
  const std::string text = converted ? std::move(*converted) : toValidUtf8(raw);

  std::string out;
  size_t points = 0;
  bool blank = false;  // the last thing kept is a blank made of a break
  size_t i = 0;
  while (i < text.size()) {
    platform::Utf8Char ch = platform::decodeUtf8(text, i);
    const std::string_view bytes(text.data() + i, ch.len);
    i += ch.len;
    if (lineBreakOrTab(ch.cp)) {
      if (blank) continue;
      ch.cp = ' ';
      blank = true;
    } else if (control(ch.cp) || bidiControl(ch.cp)) {
      continue;
    } else {
      blank = false;
    }
    if (points == max) {
      // Cut: the last kept code point makes room for the mark.
      size_t last = out.size();
      while (last > 0 && (static_cast<unsigned char>(out[last - 1]) & 0xC0) == 0x80) --last;
      if (last > 0) --last;
      out.resize(max > 0 ? last : 0);
      if (max > 0) out += "\u2026";
      return out;
    }
    if (ch.cp == ' ' && blank) out += ' ';
    else out.append(bytes);
    ++points;
  }
  return out;
}

}  // namespace lanvela
