// SHA-256 and the system's cryptographic random source (platform/crypto.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace lanvela {

using Sha256Digest = std::array<uint8_t, 32>;

// SHA-256 of the parts joined; nullopt when the implementation fails.
std::optional<Sha256Digest> sha256(std::initializer_list<std::string_view> parts);

// Fills out with n bytes from the system's cryptographic source; false when
// the source fails. Safe from any thread.
bool randomBytes(void* out, size_t n);

}  // namespace lanvela
