#include "base/crypto.h"

#include "platform/crypto.h"

namespace lanvela {

std::optional<Sha256Digest> sha256(std::initializer_list<std::string_view> parts) {
  Sha256Digest digest{};
  if (!platform::sha256(parts, digest)) return std::nullopt;
  return digest;
}

bool randomBytes(void* out, size_t n) { return platform::randomBytes(out, n); }

}  // namespace lanvela
