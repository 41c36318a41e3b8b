// libFuzzer target: the title of a start page from the body a device sent,
// and the realm and maker hint of the same bytes as header values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "identify/webtitle.h"

namespace {

// What a cleaned title is: at most 40 code points, no white-space byte but
// single blanks, no blank in front; valid UTF-8 when the page was.
void checkTitle(const std::string& title, std::string_view source) {
  using namespace lanvela;
  const size_t points = codePointCount(title);
  if (points > 40) __builtin_trap();
  if (title.size() > 40 * 4) __builtin_trap();
  for (size_t i = 0; i < title.size(); ++i) {
    const char c = title[i];
    if (c == '\t' || c == '\n' || c == '\r' || c == '\f') __builtin_trap();
    if (c == ' ' && (i == 0 || title[i - 1] == ' ')) __builtin_trap();
  }
  if (validUtf8(source) && !validUtf8(title)) __builtin_trap();
}

// A realm or a hint: valid UTF-8 of at most 64 bytes without control bytes
// or blanks at its ends.
void checkHint(const std::string& s) {
  using namespace lanvela;
  if (s.size() > 64 || !validUtf8(s)) __builtin_trap();
  for (char c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
  }
  if (!s.empty() && (s.front() == ' ' || s.back() == ' ')) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lanvela;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::string title = pageTitle(body);
  checkTitle(title, body);
  // The same text without the tags around it.
  checkTitle(cleanTitle(body), body);
  // The same bytes as a WWW-Authenticate value, and as a Server header.
  const std::string realm = authRealm(body);
  checkHint(realm);
  checkHint(makerHint({"", std::string(body.substr(0, 64)), realm}));
  return 0;
}
