// Paths on POSIX systems: a path is a string of bytes, UTF-8 by convention.
#include <cerrno>
#include <cstdio>

#include "platform/path.h"

namespace lanvela::platform {

std::filesystem::path pathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::string(utf8));
}

std::string utf8FromPath(const std::filesystem::path& p) { return p.native(); }

std::error_code replaceFile(const std::filesystem::path& from,
                            const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0)
    return std::error_code(errno, std::generic_category());
  return {};
}

}  // namespace lanvela::platform
