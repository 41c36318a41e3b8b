// libFuzzer target: the byte reader against a model of it, driven by reads
// the input itself chooses, and the DER reader walking the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/bytes.h"

namespace {

using lanvela::platform::ByteReader;
using lanvela::platform::DerElement;
using lanvela::platform::DerReader;

bool inside(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

// Walks every element as wellFormed does, checking what each read gives.
// The depth is the reader's own, so the walk and wellFormed agree.
bool walk(DerReader& r, std::string_view data, int depth) {
  if (r.depth() != depth) __builtin_trap();
  while (!r.atEnd()) {
    const DerElement e = r.next();
    if (!r.ok()) {
      if (e.tag != 0 || !e.content.empty()) __builtin_trap();
      return false;
    }
    if (!inside(e.content, data) || (e.tag & 0x1F) == 0x1F) __builtin_trap();
    if (e.constructed()) {
      DerReader in = r.inside(e);
      if (!walk(in, e.content, depth - 1)) return false;
    }
  }
  return r.ok();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The model: where the reader is and whether it has failed.
  ByteReader script(bytes);
  ByteReader r(bytes);
  size_t at = 0;
  bool ok = true;
  while (!script.atEnd()) {
    const uint8_t op = script.u8();
    const size_t n = script.u8();
    static constexpr size_t kWidth[] = {1, 2, 4, 8, 2, 4, 8};
    const size_t kind = op % 11;
    const size_t before = r.offset();
    if (kind < 7) {
      const size_t w = kWidth[kind];
      uint64_t v = 0;
      switch (kind) {
        case 0: v = r.u8(); break;
        case 1: v = r.be16(); break;
        case 2: v = r.be32(); break;
        case 3: v = r.be64(); break;
        case 4: v = r.le16(); break;
        case 5: v = r.le32(); break;
        default: v = r.le64(); break;
      }
      const bool fits = ok && size - at >= w;
      uint64_t want = 0;
      for (size_t i = 0; fits && i < w; ++i) {
        const size_t from = kind < 4 ? at + i : at + w - 1 - i;
        want = want << 8 | data[from];
      }
      if (v != want) __builtin_trap();
      if (fits) at += w;
      ok = fits;
    } else if (kind == 7) {
      const std::string_view got = r.bytes(n);
      const bool fits = ok && size - at >= n;
      if (fits ? got != bytes.substr(at, n) : !got.empty()) __builtin_trap();
      if (fits) at += n;
      ok = fits;
    } else if (kind == 8) {
      r.skip(n);
      ok = ok && size - at >= n;
      if (ok) at += n;
    } else if (kind == 9) {
      ByteReader s = r.sub(n);
      ok = ok && size - at >= n;
      if (s.ok() != ok || (ok && s.left() != n)) __builtin_trap();
      if (ok) at += n;
      // Reading a sub-reader past its end fails it and not its parent.
      s.skip(n + 1);
      if (s.ok()) __builtin_trap();
    } else {
      const std::string_view got = r.rest();
      if (got != (ok ? bytes.substr(at) : std::string_view())) __builtin_trap();
      if (ok) at = size;
    }
    if (r.ok() != ok || r.offset() != at || (!ok && r.offset() != before)) __builtin_trap();
    if (r.left() != (ok ? size - at : 0) || r.consumed() != (ok && at == size)) __builtin_trap();
  }

  DerReader der(bytes);
  const bool walked = walk(der, bytes, lanvela::platform::kDerMaxDepth);
  if (walked != DerReader(bytes).wellFormed()) __builtin_trap();
  if (walked && !der.consumed()) __builtin_trap();
  return 0;
}
