#include <windows.h>

#include "platform/cp949.h"
#include "platform/unicode.h"

namespace lanvela::platform {

std::optional<std::string> utf8FromCp949(std::string_view s) {
  if (!cp949Shaped(s)) return std::nullopt;
  if (s.empty()) return std::string();
  const int n = MultiByteToWideChar(949, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()),
                                    nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::u16string wide(static_cast<size_t>(n), u'\0');
  if (MultiByteToWideChar(949, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()),
                          reinterpret_cast<wchar_t*>(wide.data()), n) != n)
    return std::nullopt;
  return utf8FromUtf16(wide);
}

}  // namespace lanvela::platform
