#include "base/files.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>

#include "base/crypto.h"
#include "base/text.h"
#include "platform/env.h"
#include "platform/path.h"

namespace lanvela {

namespace fs = std::filesystem;

namespace {

// The error the failed call left in errno (EIO when it left none).
std::error_code lastError() {
  return std::error_code(errno ? errno : EIO, std::generic_category());
}

// A part of a file name that no other call, thread or process gives: a
// counter of this process and 64 random bits.
std::string uniqueSuffix() {
  static std::atomic<uint64_t> counter{0};
  uint64_t bits = 0;
  if (!randomBytes(&bits, sizeof bits)) {  // the thread and the clock instead
    bits = std::hash<std::thread::id>{}(std::this_thread::get_id()) ^
           static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }
  char hex[17];
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) hex[i] = kHex[(bits >> (60 - 4 * i)) & 15];
  hex[16] = '\0';
  return std::to_string(++counter) + "-" + hex;
}

}  // namespace

fs::path pathOf(std::string_view utf8) { return platform::pathFromUtf8(utf8); }

std::string fileNameText(std::string_view name) {
  std::string out = toValidUtf8(name);
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos || u < 0x20 ||
        u == 0x7f)
      c = '_';
  }
  return out;
}

std::string appDataDir() {
  auto& env = platform::env();
  std::string base = env.ConfigDir();
  if (base.empty()) base = env.HomeDir();
  fs::path dir = pathOf(base) / "Lanvela";
  fs::path failed;
  makeDirs(dir, &failed);
  return textOf(dir);
}

std::string textOf(const fs::path& p) { return platform::utf8FromPath(p); }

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

std::error_code FileWriter::fail() {
  if (!err_) err_ = lastError();
  return err_;
}

std::error_code FileWriter::open(const fs::path& file, std::ios::openmode mode) {
  if (err_) return err_;
  if (buf_.is_open()) return err_ = std::make_error_code(std::errc::device_or_resource_busy);
  errno = 0;
  if (!buf_.open(file, std::ios::out | std::ios::binary | mode)) return fail();
  if (mode & std::ios::app) {
    // The length before this writer's bytes, from the open file itself.
    errno = 0;
    const std::streampos end = buf_.pubseekoff(0, std::ios::end, std::ios::out);
    if (end == std::streampos(std::streamoff(-1))) {
      fail();
      buf_.close();
      return err_;
    }
    start_ = static_cast<std::uintmax_t>(std::streamoff(end));
  }
  return {};
}

std::error_code FileWriter::write(std::string_view bytes) {
  if (err_) return err_;
  if (!buf_.is_open()) return err_ = std::make_error_code(std::errc::bad_file_descriptor);
  errno = 0;
  const auto n = static_cast<std::streamsize>(bytes.size());
  if (buf_.sputn(bytes.data(), n) != n) return fail();
  return {};
}

std::error_code FileWriter::flush() {
  if (err_) return err_;
  if (!buf_.is_open()) return err_ = std::make_error_code(std::errc::bad_file_descriptor);
  errno = 0;
  if (buf_.pubsync() != 0) return fail();
  return {};
}

std::error_code FileWriter::close() {
  if (!buf_.is_open()) return err_;
  flush();
  errno = 0;
  if (!buf_.close()) fail();
  return err_;
}

std::error_code writeWhole(const fs::path& file, std::string_view bytes, fs::perms perms) {
  std::error_code ec;
  const bool existed = fs::exists(file, ec);
  FileWriter out;
  if (std::error_code err = out.open(file, std::ios::trunc)) return err;
  if (!existed) fs::permissions(file, perms, ec);
  out.write(bytes);
  return out.close();
}

FileError writeWholeFile(const std::string& path, std::string_view bytes) {
  return {path, writeWhole(pathOf(path), bytes, kFilePerms)};
}

std::error_code replaceWhole(const fs::path& file, std::string_view bytes, fs::perms perms) {
  fs::path tmp = file;
  tmp += pathOf("." + uniqueSuffix() + ".tmp");
  std::error_code err = writeWhole(tmp, bytes, perms);
  if (!err) err = platform::replaceFile(tmp, file);
  if (err) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
  }
  return err;
}

}  // namespace lanvela
