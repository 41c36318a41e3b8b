#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/error_windows.h"
#include "platform/unicode.h"

namespace lanvela::platform {

std::string systemMessage(unsigned long code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, static_cast<DWORD>(code), 0,
                           reinterpret_cast<LPWSTR>(&buf), 0, nullptr);
  std::u16string text;
  if (n > 0 && buf != nullptr) {
    while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L' ')) --n;
    if (n > 0 && buf[n - 1] == L'.') --n;
    text.assign(buf, buf + n);
  }
  if (buf != nullptr) LocalFree(buf);
  if (text.empty()) return "error " + std::to_string(code);
  return utf8FromUtf16(text);
}

}  // namespace lanvela::platform
