// SHA-256 and the system's cryptographic random source: CNG (bcrypt.dll)
// on Windows, OpenSSL's libcrypto elsewhere; the build picks one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace lanvela::platform {

// SHA-256 of the parts joined, into out; false when the system's
// implementation fails (out is then unspecified).
bool sha256(std::initializer_list<std::string_view> parts, std::span<uint8_t, 32> out);

// Fills out with n bytes from the system's cryptographic source; false when
// the source fails. Safe from any thread.
bool randomBytes(void* out, size_t n);

}  // namespace lanvela::platform
