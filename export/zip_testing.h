// Reads back the archives our ZIP writer makes, checking every field on
// the way; shared by the writer's and the workbook's tests.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace lanvela::ziptesting {

inline uint32_t le(const std::string& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b.at(at + i));
  return v;
}

struct Entry {
  std::string name;
  uint32_t flags = 0;
  std::string data;
};

inline std::string inflateRaw(const std::string& in, size_t size) {
  std::string out(size + 1, '\0');
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u);
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

// Parses the archive by its central directory, checks that local headers
// agree with it, and inflates every entry (checking size and CRC).
inline std::vector<Entry> readZip(const std::string& zip) {
  std::vector<Entry> out;
  EXPECT_GE(zip.size(), 22u);
  if (zip.size() < 22) return out;
  const size_t end = zip.size() - 22;
  EXPECT_EQ(le(zip, end, 4), 0x06054b50u);
  EXPECT_EQ(le(zip, end + 20, 2), 0u) << "archive comment";
  const uint32_t n = le(zip, end + 10, 2), dirAt = le(zip, end + 16, 4);
  EXPECT_EQ(dirAt + le(zip, end + 12, 4), end);
  size_t at = dirAt, next = 0;
  for (uint32_t i = 0; i < n; ++i) {
    EXPECT_EQ(le(zip, at, 4), 0x02014b50u);
    Entry e;
    const uint32_t nameLen = le(zip, at + 28, 2);
    e.name = zip.substr(at + 46, nameLen);
    e.flags = le(zip, at + 8, 2);
    EXPECT_EQ(le(zip, at + 6, 2), 20u) << "version needed";
    EXPECT_EQ(le(zip, at + 10, 2), 8u);
    EXPECT_EQ(le(zip, at + 12, 4), 0u) << "date and time";
    EXPECT_EQ(le(zip, at + 30, 2) + le(zip, at + 32, 2), 0u) << "extra field and comment";
    const uint32_t crc = le(zip, at + 16, 4), packed = le(zip, at + 20, 4),
                   size = le(zip, at + 24, 4), off = le(zip, at + 42, 4);
    EXPECT_EQ(off, next);
    EXPECT_EQ(le(zip, off, 4), 0x04034b50u);
    for (int k = 4; k < 26; ++k) EXPECT_EQ(zip[off + k], zip[at + 2 + k]) << "local header byte " << k;
    EXPECT_EQ(le(zip, off + 28, 2), 0u) << "local extra field";
    e.data = inflateRaw(zip.substr(off + 30 + nameLen, packed), size);
    EXPECT_EQ(e.data.size(), size);
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                    static_cast<uInt>(e.data.size())),
              crc);
    next = off + 30 + nameLen + packed;
    at += 46 + nameLen;
    out.push_back(std::move(e));
  }
  EXPECT_EQ(next, dirAt);
  EXPECT_EQ(at, end);
  return out;
}

}  // namespace lanvela::ziptesting
