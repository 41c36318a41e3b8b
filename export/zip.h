// A small ZIP archive writer over zlib: deflated entries with zero date and
// time, no extra fields, no comments, no Zip64 (entries and the archive stay
// below 4 GiB, at most 65535 entries).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"

namespace lanvela {

class ZipWriter {
 public:
  ZipWriter() = default;
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;
  // Closes a file still open, leaving the archive incomplete.
  ~ZipWriter();

  // Creates or truncates the file at path (UTF-8). A file that did not
  // exist gets the permission bits perms. The errors name the step that
  // failed ("open", "write", "close"; "zip" for the archive's own limits).
  FileError create(const std::string& path, std::filesystem::perms perms);

  // Compresses data (deflate, default level) and writes it as the entry
  // name. After the first error every call returns that error and writes
  // nothing more.
  FileError add(std::string_view name, std::string_view data);

  // Writes the central directory and the end record and closes the file;
  // no error only when every byte reached the system and the close
  // succeeded.
  FileError close();

 private:
  struct Entry {
    std::string name;
    uint16_t flags = 0;
    uint32_t crc = 0;
    uint32_t compressed = 0;
    uint32_t size = 0;
    uint32_t offset = 0;
  };

  FileError fail(FileError err);
  FileError limit(std::errc code) { return fail({path_, std::make_error_code(code), "zip"}); }
  FileError writeAll(const std::string& bytes);

  FileWriter file_;
  std::string path_;
  FileError err_;
  uint64_t offset_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace lanvela
