#include "platform/crypto.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <climits>

namespace lanvela::platform {

namespace {

// CNG takes ULONG lengths; longer parts go in several calls.
bool hashData(BCRYPT_HASH_HANDLE hash, std::string_view part) {
  while (!part.empty()) {
    const ULONG chunk = part.size() > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(part.size());
    auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(part.data()));
    if (!BCRYPT_SUCCESS(BCryptHashData(hash, bytes, chunk, 0))) return false;
    part.remove_prefix(chunk);
  }
  return true;
}

}  // namespace

bool sha256(std::initializer_list<std::string_view> parts, std::span<uint8_t, 32> out) {
  BCRYPT_ALG_HANDLE alg = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
    return false;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = BCRYPT_SUCCESS(BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0));
  for (std::string_view part : parts) ok = ok && hashData(hash, part);
  ok = ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, out.data(), out.size(), 0));
  if (hash) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(alg, 0);
  return ok;
}

bool randomBytes(void* out, size_t n) {
  auto* bytes = static_cast<PUCHAR>(out);
  while (n > 0) {
    const ULONG chunk = n > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(n);
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      return false;
    bytes += chunk;
    n -= chunk;
  }
  return true;
}

}  // namespace lanvela::platform
