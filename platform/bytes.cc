#include "platform/bytes.h"

namespace lanvela::platform {

uint64_t ByteReader::uint(std::size_t width, bool bigEndian) {
  if (left() < width) {
    ok_ = false;
    return 0;
  }
  uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const auto b = static_cast<uint8_t>(data_[at_ + (bigEndian ? i : width - 1 - i)]);
    v = v << 8 | b;
  }
  at_ += width;
  return v;
}

uint8_t ByteReader::u8() { return static_cast<uint8_t>(uint(1, true)); }
uint16_t ByteReader::be16() { return static_cast<uint16_t>(uint(2, true)); }
uint32_t ByteReader::be32() { return static_cast<uint32_t>(uint(4, true)); }
uint64_t ByteReader::be64() { return uint(8, true); }
uint16_t ByteReader::le16() { return static_cast<uint16_t>(uint(2, false)); }
uint32_t ByteReader::le32() { return static_cast<uint32_t>(uint(4, false)); }
uint64_t ByteReader::le64() { return uint(8, false); }

std::string_view ByteReader::bytes(std::size_t n) {
  if (left() < n) {
    ok_ = false;
    return {};
  }
  const std::string_view out = data_.substr(at_, n);
  at_ += n;
  return out;
}

void ByteReader::skip(std::size_t n) { bytes(n); }

std::string_view ByteReader::rest() { return bytes(left()); }

ByteReader ByteReader::sub(std::size_t n) {
  ByteReader out(bytes(n));
  out.ok_ = ok_;
  return out;
}

namespace {

void putUint(std::string& out, uint64_t v, std::size_t width, bool bigEndian) {
  for (std::size_t i = 0; i < width; ++i) {
    const std::size_t byte = bigEndian ? width - 1 - i : i;
    out.push_back(static_cast<char>((v >> (8 * byte)) & 0xFF));
  }
}

}  // namespace

void putBe16(std::string& out, uint16_t v) { putUint(out, v, 2, true); }
void putBe32(std::string& out, uint32_t v) { putUint(out, v, 4, true); }
void putLe16(std::string& out, uint16_t v) { putUint(out, v, 2, false); }
void putLe32(std::string& out, uint32_t v) { putUint(out, v, 4, false); }
void putLe64(std::string& out, uint64_t v) { putUint(out, v, 8, false); }

DerReader::DerReader(std::string_view data, int depth) : bytes_(data), depth_(depth) {
  if (depth_ <= 0) bytes_.fail();
}

DerElement DerReader::next() {
  const uint8_t tag = bytes_.u8();
  const uint8_t first = bytes_.u8();
  if (!bytes_.ok()) return {};
  if ((tag & 0x1F) == 0x1F) {
    bytes_.fail();
    return {};
  }
  std::size_t length = first;
  if (first >= 0x80) {
    const std::size_t count = first & 0x7F;
    if (count == 0 || count > 4) {
      bytes_.fail();
      return {};
    }
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = length << 8 | bytes_.u8();
  }
  const std::string_view content = bytes_.bytes(length);
  if (!bytes_.ok()) return {};
  return {tag, content};
}

std::string_view DerReader::next(uint8_t tag) {
  const DerElement e = next();
  if (e.tag != tag) {
    bytes_.fail();
    return {};
  }
  return e.content;
}

DerReader DerReader::inside(const DerElement& element) const {
  DerReader out(element.content, depth_ - 1);
  if (!ok()) out.fail();
  return out;
}

DerReader DerReader::enter(uint8_t tag) {
  const std::string_view content = next(tag);
  return inside({tag, content});
}

bool DerReader::wellFormed() {
  while (!atEnd()) {
    const DerElement e = next();
    if (e.constructed() && !inside(e).wellFormed()) return false;
  }
  return ok();
}

}  // namespace lanvela::platform
