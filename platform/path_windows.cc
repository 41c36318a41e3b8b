// Paths on Windows: UTF-16 made from UTF-8 by the program's own conversion,
// which replaces what it cannot read instead of failing.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>

#include "platform/error_windows.h"
#include "platform/path.h"
#include "platform/unicode.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t holds UTF-16 on Windows");

namespace lanvela::platform {

namespace {

// The system's error codes with their text in UTF-8. The C++ library's own
// system_category() gives the text in the ANSI code page (CP949 on a Korean
// system), which is not UTF-8 and breaks the JSON replies it goes into.
class SystemCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "system"; }

  std::string message(int code) const override {
    return systemMessage(static_cast<unsigned long>(static_cast<DWORD>(code)));
  }

  // Compares with std::errc as the library's category does.
  std::error_condition default_error_condition(int code) const noexcept override {
    return std::system_category().default_error_condition(code);
  }
};

// How long a refusal that may pass is tried again.
constexpr ULONGLONG kBusyRetryMs = 2000;

const std::error_category& systemCategory() {
  static const SystemCategory category;
  return category;
}

}  // namespace

std::filesystem::path pathFromUtf8(std::string_view utf8) {
  const std::u16string u16 = utf16FromUtf8(utf8);
  return std::filesystem::path(std::wstring(u16.begin(), u16.end()));
}

std::string utf8FromPath(const std::filesystem::path& p) {
  const std::wstring& w = p.native();
  return utf8FromUtf16(std::u16string(w.begin(), w.end()));
}

namespace {

// Whether a refusal to replace may pass: another replace of the same file
// under way, or a reader holding it without sharing its deletion, makes
// the system refuse for that moment. A folder or a read-only file in the
// way stays in the way.
bool mayPass(DWORD err, const std::filesystem::path& to) {
  if (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION && err != ERROR_LOCK_VIOLATION)
    return false;
  const DWORD attrs = GetFileAttributesW(to.c_str());
  return attrs == INVALID_FILE_ATTRIBUTES ||
         (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

}  // namespace

namespace {

// CreateDirectoryW takes a path of MAX_PATH less room for an 8.3 file name,
// 248 with its zero; the other calls MAX_PATH; a part of a path 255.
constexpr size_t kFolderUnits = MAX_PATH - 12 - 1;
constexpr size_t kFileUnits = MAX_PATH - 1;
constexpr size_t kPartUnits = 255;

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool partsFit(std::u16string_view path) {
  size_t part = 0;
  for (char16_t c : path) {
    part = isSeparator(c) ? 0 : part + 1;
    if (part > kPartUnits) return false;
  }
  return true;
}

}  // namespace

bool pathFits(std::string_view dir, std::string_view name) {
  const std::u16string folder = utf16FromUtf8(dir);
  const std::u16string file = utf16FromUtf8(name);
  const bool separator = !folder.empty() && !isSeparator(folder.back());
  return folder.size() <= kFolderUnits && partsFit(folder) && partsFit(file) &&
         folder.size() + (separator ? 1 : 0) + file.size() <= kFileUnits;
}

std::error_code replaceFile(const std::filesystem::path& from,
                            const std::filesystem::path& to) {
  const ULONGLONG deadline = GetTickCount64() + kBusyRetryMs;
  for (DWORD pause = 1;; pause = std::min<DWORD>(pause * 2, 50)) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
    const DWORD err = GetLastError();
    if (!mayPass(err, to) || GetTickCount64() >= deadline)
      return std::error_code(static_cast<int>(err), systemCategory());
    Sleep(pause);
  }
}

}  // namespace lanvela::platform
