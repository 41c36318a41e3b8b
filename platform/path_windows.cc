// Paths on Windows: UTF-16 made from UTF-8 by the program's own conversion,
// which replaces what it cannot read instead of failing.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/path.h"
#include "platform/unicode.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t holds UTF-16 on Windows");

namespace lanvela::platform {

std::filesystem::path pathFromUtf8(std::string_view utf8) {
  const std::u16string u16 = utf16FromUtf8(utf8);
  return std::filesystem::path(std::wstring(u16.begin(), u16.end()));
}

std::string utf8FromPath(const std::filesystem::path& p) {
  const std::wstring& w = p.native();
  return utf8FromUtf16(std::u16string(w.begin(), w.end()));
}

std::error_code replaceFile(const std::filesystem::path& from,
                            const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
    return std::error_code(static_cast<int>(GetLastError()), std::system_category());
  return {};
}

}  // namespace lanvela::platform
