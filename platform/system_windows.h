// What the Windows sources of platform/ share: text passed to the system
// as UTF-16 and returned as UTF-8, handles closed with their owner,
// functions of system libraries resolved at run time, the system's folders.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>

namespace lanvela::platform {

inline std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()),
                              nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()),
                      w.data(), n);
  return w;
}

// For calls that take zero-terminated text: nullopt when s holds a zero
// character, which such a call could not see.
inline std::optional<std::wstring> widenZ(const std::string& s) {
  if (s.find('\0') != std::string::npos) return std::nullopt;
  return widen(s);
}

inline std::string narrow(const wchar_t* w, size_t len) {
  if (len == 0) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), nullptr, 0,
                              nullptr, nullptr);
  if (n <= 0) return {};
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), s.data(), n,
                      nullptr, nullptr);
  return s;
}

inline std::string narrow(const std::wstring& w) { return narrow(w.data(), w.size()); }

// A folder the system names through get, with no separator at the end;
// fallback when it cannot say.
inline std::wstring systemNamedFolder(UINT(WINAPI* get)(LPWSTR, UINT),
                                      const wchar_t* fallback) {
  wchar_t buf[MAX_PATH];
  UINT n = get(buf, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(buf, n) : std::wstring(fallback);
}

// The system folder (System32).
inline const std::wstring& systemFolder() {
  static const std::wstring folder =
      systemNamedFolder(GetSystemDirectoryW, L"C:\\Windows\\System32");
  return folder;
}

// The Windows folder, where explorer.exe lives.
inline const std::wstring& windowsFolder() {
  static const std::wstring folder =
      systemNamedFolder(GetSystemWindowsDirectoryW, L"C:\\Windows");
  return folder;
}

// Resolves a function of a system library by name, the library loaded from
// the system folder only; nullptr when missing.
template <typename Fn>
Fn systemFunction(const wchar_t* library, const char* name) {
  HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  // Through void(*)(), the one function type any other may be cast from
  // without a warning.
  return reinterpret_cast<Fn>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  void reset(HANDLE h = nullptr) {
    if (valid()) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace lanvela::platform
