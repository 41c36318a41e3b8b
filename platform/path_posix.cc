// Paths on POSIX systems: a path is a string of bytes, UTF-8 by convention.
#include <limits.h>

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

namespace {

// Whether every part of path between slashes is within NAME_MAX bytes.
bool partsFit(std::string_view path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end - start > NAME_MAX) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool pathFits(std::string_view dir, std::string_view name) {
  const bool slash = !dir.empty() && dir.back() != '/';
  const size_t file = dir.size() + (slash ? 1 : 0) + name.size();
  return partsFit(dir) && partsFit(name) && file + 1 <= PATH_MAX;
}

}  // namespace lanvela::platform
