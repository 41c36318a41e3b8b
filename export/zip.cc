#include "export/zip.h"

#include <zlib.h>

#include <limits>
#include <system_error>

namespace lanvela {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint16_t kVersion = 20;  // 2.0: deflate
constexpr uint16_t kDeflate = 8;
constexpr uint16_t kUtf8Name = 1 << 11;
constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();

void put16(std::string& b, uint16_t v) {
  b += static_cast<char>(v & 0xff);
  b += static_cast<char>(v >> 8);
}

void put32(std::string& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xff);
}

// Raw deflate (no zlib header or trailer) at the default level.
bool deflateRaw(std::string_view data, std::string* out) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  out->resize(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out->data());
  z.avail_out = static_cast<uInt>(out->size());
  int rc = deflate(&z, Z_FINISH);
  out->resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END;
}

// The fields the local header and the central directory share, from
// "version needed" to the extra-field length.
template <class Entry>
void putEntryFields(std::string& b, const Entry& e) {
  put16(b, kVersion);
  put16(b, e.flags);
  put16(b, kDeflate);
  put16(b, 0);  // time
  put16(b, 0);  // date
  put32(b, e.crc);
  put32(b, e.compressed);
  put32(b, e.size);
  put16(b, static_cast<uint16_t>(e.name.size()));
  put16(b, 0);  // extra field length
}

}  // namespace

ZipWriter::~ZipWriter() = default;

FileError ZipWriter::create(const std::string& path, fs::perms perms) {
  if (file_.isOpen() || !path_.empty() || err_)
    return {path, std::make_error_code(std::errc::operation_not_permitted), "zip"};
  const fs::path file = pathOf(path);
  std::error_code ec;
  const bool existed = fs::exists(file, ec);
  if (std::error_code err = file_.open(file, std::ios::trunc)) return err_ = {path, err, "open"};
  path_ = path;
  if (!existed) fs::permissions(file, perms, ec);
  return {};
}

FileError ZipWriter::fail(FileError err) {
  err_ = std::move(err);
  file_.close();
  return err_;
}

FileError ZipWriter::writeAll(const std::string& bytes) {
  if (std::error_code err = file_.write(bytes)) return fail({path_, err, "write"});
  offset_ += bytes.size();
  return {};
}

FileError ZipWriter::add(std::string_view name, std::string_view data) {
  if (err_) return err_;
  if (!file_.isOpen()) return {path_, std::make_error_code(std::errc::bad_file_descriptor), "zip"};
  if (name.size() > 0xffff) return limit(std::errc::filename_too_long);
  if (entries_.size() >= 0xffff) return limit(std::errc::too_many_files_open);
  if (data.size() >= kMax32 || data.size() > std::numeric_limits<uInt>::max())
    return limit(std::errc::file_too_large);

  Entry e;
  e.name = std::string(name);
  for (unsigned char c : name)
    if (c >= 0x80) e.flags = kUtf8Name;
  std::string packed;
  if (!deflateRaw(data, &packed)) return limit(std::errc::not_enough_memory);
  if (packed.size() >= kMax32) return limit(std::errc::file_too_large);
  e.crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uInt>(data.size())));
  e.compressed = static_cast<uint32_t>(packed.size());
  e.size = static_cast<uint32_t>(data.size());
  if (offset_ + 30 + name.size() + packed.size() >= kMax32) return limit(std::errc::file_too_large);
  e.offset = static_cast<uint32_t>(offset_);

  std::string head;
  put32(head, kLocalSig);
  putEntryFields(head, e);
  head += name;
  if (FileError err = writeAll(head)) return err;
  if (FileError err = writeAll(packed)) return err;
  entries_.push_back(std::move(e));
  return {};
}

FileError ZipWriter::close() {
  if (err_) return err_;
  if (!file_.isOpen()) return {path_, std::make_error_code(std::errc::bad_file_descriptor), "zip"};
  const uint64_t start = offset_;
  std::string dir;
  for (const Entry& e : entries_) {
    put32(dir, kCentralSig);
    put16(dir, kVersion);  // made by: MS-DOS attributes, 2.0
    putEntryFields(dir, e);
    put16(dir, 0);  // comment length
    put16(dir, 0);  // disk number
    put16(dir, 0);  // internal attributes
    put32(dir, 0);  // external attributes
    put32(dir, e.offset);
    dir += e.name;
  }
  const uint64_t dirSize = dir.size();
  if (start + dirSize >= kMax32) return limit(std::errc::file_too_large);
  put32(dir, kEndSig);
  put16(dir, 0);  // this disk
  put16(dir, 0);  // disk of the central directory
  put16(dir, static_cast<uint16_t>(entries_.size()));
  put16(dir, static_cast<uint16_t>(entries_.size()));
  put32(dir, static_cast<uint32_t>(dirSize));
  put32(dir, static_cast<uint32_t>(start));
  put16(dir, 0);  // comment length
  if (FileError err = writeAll(dir)) return err;
  if (std::error_code err = file_.flush()) return fail({path_, err, "write"});
  if (std::error_code err = file_.close()) return err_ = {path_, err, "close"};
  // Later calls fail; the file is complete.
  err_ = {path_, std::make_error_code(std::errc::bad_file_descriptor), "zip"};
  return {};
}

}  // namespace lanvela
