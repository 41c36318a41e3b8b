#include "base/gzip.h"

#include <zlib.h>

namespace lanvela {

struct Gunzip::State {
  z_stream z{};
  bool open = false;
  bool inMember = false;  // bytes of a member fed, its end not yet seen
  size_t members = 0;     // members decoded to their end
};

Gunzip::Gunzip() : s_(std::make_unique<State>()) {}

Gunzip::~Gunzip() { reset(); }

void Gunzip::reset() {
  if (s_->open) inflateEnd(&s_->z);
  *s_ = State{};
}

bool Gunzip::feed(const char* data, size_t n, const Sink& out) {
  State& s = *s_;
  if (!s.open) {
    s.z = z_stream{};
    if (inflateInit2(&s.z, 16 + MAX_WBITS) != Z_OK) return false;
    s.open = true;
  }
  s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  s.z.avail_in = static_cast<uInt>(n);
  while (s.z.avail_in > 0) {
    s.inMember = true;
    unsigned char buf[16384];
    s.z.next_out = buf;
    s.z.avail_out = sizeof buf;
    const int rc = inflate(&s.z, Z_NO_FLUSH);
    const size_t made = sizeof buf - s.z.avail_out;
    if (made > 0 && !out(reinterpret_cast<const char*>(buf), made)) return true;
    if (rc == Z_STREAM_END) {
      // Another member may follow.
      s.inMember = false;
      ++s.members;
      if (inflateReset(&s.z) != Z_OK) return false;
    } else if (rc == Z_BUF_ERROR) {
      break;
    } else if (rc != Z_OK) {
      return false;
    }
  }
  return true;
}

bool Gunzip::complete() const { return s_->members > 0 && !s_->inMember; }

bool gunzip(std::string_view gz, std::string& out) {
  Gunzip g;
  const bool ok = g.feed(gz.data(), gz.size(), [&](const char* data, size_t n) {
    out.append(data, n);
    return true;
  });
  return ok && g.complete();
}

}  // namespace lanvela
