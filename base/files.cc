#include "base/files.h"

#include <cerrno>
#include <fstream>

namespace lanvela {

namespace fs = std::filesystem;

fs::path pathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string textOf(const fs::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

std::string joinPath(const std::string& dir, const std::string& name) {
  return textOf(pathOf(dir) / pathOf(name));
}

std::error_code makeDirs(const fs::path& dir, fs::path* failed) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  fs::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    if (auto err = makeDirs(parent, failed)) return err;
  }
  if (fs::create_directory(dir, ec)) {
    std::error_code ignored;
    fs::permissions(dir, kFolderPerms, ignored);
  } else if (ec) {
    *failed = dir;
    return ec;
  } else if (!fs::is_directory(dir, ec)) {
    *failed = dir;
    return std::make_error_code(std::errc::not_a_directory);
  }
  return {};
}

std::error_code writeWhole(const fs::path& file, const std::string& bytes,
                           fs::perms perms) {
  std::error_code ec;
  bool existed = fs::exists(file, ec);
  errno = 0;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) return std::error_code(errno ? errno : EIO, std::generic_category());
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return std::error_code(errno ? errno : EIO, std::generic_category());
  if (!existed) fs::permissions(file, perms, ec);
  return {};
}

std::string writeWholeFile(const std::string& path, const std::string& bytes) {
  std::error_code ec = writeWhole(pathOf(path), bytes, kFilePerms);
  return ec ? path + ": " + ec.message() : "";
}

}  // namespace lanvela
