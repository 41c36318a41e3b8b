// libFuzzer target: the title of a start page from the body a device sent.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lanvela;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const std::string title = pageTitle(body);
  checkTitle(title, body);
  // The same text without the tags around it.
  checkTitle(cleanTitle(body), body);
  return 0;
}
