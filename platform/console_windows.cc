// The console is read and written in UTF-16; redirected streams carry
// bytes as they are.
#include "platform/system_windows.h"

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "platform/console_windows.h"

namespace lanvela::platform {

bool readSecretLine(const std::string& prompt, std::string* out) {
  writeError(prompt);
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (in != nullptr && in != INVALID_HANDLE_VALUE &&
      GetConsoleMode(in, &mode)) {
    SetConsoleMode(in, (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) |
                           ENABLE_LINE_INPUT);
    std::wstring line;
    bool any = false;
    wchar_t buf[256];
    DWORD n = 0;
    while (ReadConsoleW(in, buf, 256, &n, nullptr) && n > 0) {
      any = true;
      line.append(buf, n);
      if (line.find(L'\n') != std::wstring::npos) break;
    }
    SetConsoleMode(in, mode);
    // The user's Enter was not echoed either.
    writeError("\n");
    // Ctrl+Z at the start of a line is the console's end of input.
    if (!any || (!line.empty() && line.front() == L'\x1a')) return false;
    size_t end = line.find_first_of(L"\r\n");
    if (end != std::wstring::npos) line.resize(end);
    *out = narrow(line);
    return true;
  }
  std::string line;
  if (!std::getline(std::cin, line)) return false;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
    line.pop_back();
  }
  *out = std::move(line);
  return true;
}

// A console shows UTF-16 written to it as it is; bytes it would read in
// its own code page (CP949 on a Korean system).
void writeError(const std::string& text) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  std::wstring wide = widen(text);
  if (err != nullptr && err != INVALID_HANDLE_VALUE && GetConsoleMode(err, &mode)) {
    for (size_t done = 0; done < wide.size();) {
      DWORD n = 0;
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 8192));
      if (!WriteConsoleW(err, wide.data() + done, chunk, &n, nullptr) || n == 0) break;
      done += n;
    }
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace lanvela::platform
