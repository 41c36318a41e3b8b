#include <errno.h>
#include <iconv.h>

#include "platform/cp949.h"

namespace lanvela::platform {

std::optional<std::string> utf8FromCp949(std::string_view s) {
  if (!cp949Shaped(s)) return std::nullopt;
  iconv_t cd = iconv_open("UTF-8", "CP949");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(s.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(s.data());
  size_t inLeft = s.size();
  char* to = out.data();
  size_t toLeft = out.size();
  // A Hangul syllable is two bytes in CP949 and three in UTF-8.
  const size_t done = iconv(cd, &in, &inLeft, &to, &toLeft);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1) || inLeft != 0) return std::nullopt;
  out.resize(out.size() - toLeft);
  return out;
}

}  // namespace lanvela::platform
