// The one reader of binary messages from outside: fixed-width integers in
// either byte order, runs of bytes, and DER elements (tag, length, content)
// on top of it. Every read is checked against what is left, and a read that
// does not fit fails the reader for good, so that a decoder reads its fields
// and asks ok() once. Beside it, the writers of the same integers for the
// requests the program builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lanvela::platform {

class ByteReader {
 public:
  explicit ByteReader(std::string_view data) : data_(data) {}
  // The reader holds a view: not of a string about to go.
  explicit ByteReader(std::string&&) = delete;

  // Whether every read so far fitted.
  bool ok() const { return ok_; }
  // Bytes not yet read; 0 once failed.
  std::size_t left() const { return ok_ ? data_.size() - at_ : 0; }
  // Bytes read from the start of the data.
  std::size_t offset() const { return at_; }
  // Nothing left to read, or failed: the condition that ends a loop.
  bool atEnd() const { return left() == 0; }
  // Read to the end with every read in bounds.
  bool consumed() const { return ok_ && at_ == data_.size(); }

  // A failed read returns 0 or empty bytes and leaves the position as it
  // was; every later read fails too.
  uint8_t u8();
  uint16_t be16();
  uint32_t be32();
  uint64_t be64();
  uint16_t le16();
  uint32_t le32();
  uint64_t le64();
  std::string_view bytes(std::size_t n);
  void skip(std::size_t n);
  // All that is left (empty once failed).
  std::string_view rest();
  // A reader of the next n bytes, which this one passes over; failed when
  // they are not all there or this reader has failed.
  ByteReader sub(std::size_t n);
  void fail() { ok_ = false; }

 private:
  uint64_t uint(std::size_t width, bool bigEndian);

  std::string_view data_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// v appended to out in the byte order and width of the read of that name.
void putBe16(std::string& out, uint16_t v);
void putBe32(std::string& out, uint32_t v);
void putLe16(std::string& out, uint16_t v);
void putLe32(std::string& out, uint32_t v);
void putLe64(std::string& out, uint64_t v);

// Tag bits of a DER identifier octet.
inline constexpr uint8_t kDerConstructed = 0x20;

// One DER element: its tag octet and its content.
struct DerElement {
  uint8_t tag = 0;
  std::string_view content;
  bool constructed() const { return (tag & kDerConstructed) != 0; }
};

// How many levels of elements a reader made without a depth may enter.
inline constexpr int kDerMaxDepth = 8;

// Reads the DER elements of one container, one after the other: one-octet
// tags only (a tag number of 31 or more, which takes more octets, fails),
// lengths in the short form or the long form of one to four octets (the
// indefinite form, 0x80, and longer lengths fail), each content within what
// is left. A reader has a depth, the levels of contents it and the readers
// made of its elements' contents may read: the reader of a content has one
// less, and one of depth 0 or less has failed before its first read.
// Failure sticks as ByteReader's does.
class DerReader {
 public:
  explicit DerReader(std::string_view data, int depth = kDerMaxDepth);
  explicit DerReader(std::string&&, int = 0) = delete;

  bool ok() const { return bytes_.ok(); }
  bool atEnd() const { return bytes_.atEnd(); }
  bool consumed() const { return bytes_.consumed(); }
  int depth() const { return depth_; }

  // The next element; a failed read returns an empty one.
  DerElement next();
  // The content of the next element, which must have this tag.
  std::string_view next(uint8_t tag);
  // A reader of an element's content, one level deeper.
  DerReader inside(const DerElement& element) const;
  // A reader of the content of the next element, which must have this tag.
  DerReader enter(uint8_t tag);
  // Whether what is left is elements to the end, the contents of
  // constructed ones too, within the depth. Reads all that is left.
  bool wellFormed();
  void fail() { bytes_.fail(); }

 private:
  ByteReader bytes_;
  int depth_;
};

}  // namespace lanvela::platform
