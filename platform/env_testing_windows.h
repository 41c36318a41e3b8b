// What the Windows tests of platform/ share: valid UTF-8, UTF-16 of UTF-8,
// a folder of their own, Winsock started.
#pragma once

#include "platform/system_windows.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/path.h"
#include "platform/unicode.h"

namespace lanvela::platform::testing {

inline bool validUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    Utf8Char c = decodeUtf8(s, i);
    if (c.len == 0) return false;
    i += c.len;
  }
  return true;
}

inline std::wstring wide(const std::string& utf8) {
  std::u16string u = utf16FromUtf8(utf8);
  return {u.begin(), u.end()};
}

// A folder of its own under the system's temporary folder, removed after.
class TempDir {
 public:
  TempDir() {
    dir_ = std::filesystem::temp_directory_path() /
           pathFromUtf8("lanvela-env-" + std::to_string(GetCurrentProcessId()) + "-" +
                        std::to_string(GetTickCount64()));
    std::filesystem::create_directories(dir_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& path() const { return dir_; }
  std::string utf8(const std::string& name) const {
    return utf8FromPath(dir_ / pathFromUtf8(name));
  }

 private:
  std::filesystem::path dir_;
};

struct Winsock {
  Winsock() {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
  }
  ~Winsock() { WSACleanup(); }
};

}  // namespace lanvela::platform::testing
