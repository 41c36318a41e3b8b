// Files and folders named by UTF-8 text: the one conversion between text and
// paths, folder creation, checked writes with the system's error text, and
// the byte-order mark of the text files written for the technician.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ios>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace lanvela {

inline constexpr std::string_view kBOM = "\xEF\xBB\xBF";

inline constexpr auto kFolderPerms = static_cast<std::filesystem::perms>(0755);
inline constexpr auto kFilePerms = static_cast<std::filesystem::perms>(0644);

// Paths are UTF-8 text everywhere in the program; these two are the only
// way between text and paths (platform/path.h), and they never throw.
std::filesystem::path pathOf(std::string_view utf8);
std::string textOf(const std::filesystem::path& p);

// dir joined with name, both UTF-8 text.
std::string joinPath(const std::string& dir, const std::string& name);

// name with what a file or folder name cannot hold replaced by '_': the
// characters Windows forbids and control characters, which would cut a
// path short. Bytes that are not UTF-8 become U+FFFD first, so that a name
// is the same on every system. Nothing is trimmed.
std::string fileNameText(std::string_view name);

// The per-user application data folder (the home folder when the system
// names none) joined with "Lanvela"; created when missing.
std::string appDataDir();

// Creates dir and its missing parents, each with kFolderPerms; an existing
// folder is reused. On failure *failed is the path that could not be made.
std::error_code makeDirs(const std::filesystem::path& dir,
                         std::filesystem::path* failed);

// A file opened for writing by its path. The first failure of open, write,
// flush or close is kept, and every later call returns it and writes
// nothing. Closed by the destructor when close was not called (errors then
// go unseen).
class FileWriter {
 public:
  FileWriter() = default;
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // mode: std::ios::trunc (created or emptied) or std::ios::app (created
  // or appended to).
  std::error_code open(const std::filesystem::path& file, std::ios::openmode mode);
  // The file's length when it was opened for appending (0 otherwise).
  std::uintmax_t startLength() const { return start_; }
  std::error_code write(std::string_view bytes);
  // Hands everything written so far to the system.
  std::error_code flush();
  // Flushes and closes: the first failure of the writer's life, if any.
  std::error_code close();
  bool isOpen() const { return buf_.is_open(); }

 private:
  std::error_code fail();

  std::filebuf buf_;
  std::error_code err_;
  std::uintmax_t start_ = 0;
};

// Creates or replaces the file whole; a file that did not exist gets perms.
// Every byte is written, flushed and closed, or the system's error returned.
std::error_code writeWhole(const std::filesystem::path& file,
                           std::string_view bytes,
                           std::filesystem::perms perms = kFilePerms);

// A failed file operation, for a message that names the file: false (no
// code) when all went well, as a std::error_code is.
struct FileError {
  FileError() = default;
  FileError(std::string file, std::error_code error, std::string what = "")
      : path(std::move(file)), code(error), step(std::move(what)) {}

  std::string path;  // UTF-8
  std::error_code code;
  std::string step;  // what failed ("open", "write"), where the message says it
  explicit operator bool() const { return static_cast<bool>(code); }
  // "path: the system's text", after the step and a blank when there is one
  std::string text() const {
    return (step.empty() ? "" : step + " ") + path + ": " + code.message();
  }
};

// writeWhole for a UTF-8 path.
FileError writeWholeFile(const std::string& path, std::string_view bytes);

// Replaces the file whole in one step: written to a temporary file of its
// own beside it (a name no other writer, thread or process, uses), then put
// in its place, with perms. On failure the file is as it was and the
// temporary file is gone.
std::error_code replaceWhole(const std::filesystem::path& file,
                             std::string_view bytes,
                             std::filesystem::perms perms = kFilePerms);

}  // namespace lanvela
