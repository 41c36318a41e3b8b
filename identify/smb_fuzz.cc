// libFuzzer target: the SMB2 frame, response and NTLM CHALLENGE decoders,
// fed as a whole frame, as a security buffer and as a CHALLENGE.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "identify/smb.h"
#include "platform/env.h"

// The probe itself is not fuzzed: the target links platform/env.cc without
// a system implementation.
lanvela::platform::Env* lanvela::platform::Env::Default() { std::abort(); }

namespace {

void check(const lanvela::SmbIdentity& id, size_t size) {
  // UTF-16 of n bytes becomes at most 3n/2 bytes of UTF-8.
  const size_t most = size * 3 / 2;
  if (id.netbiosName.size() > most || id.dnsName.size() > most ||
      id.domain.size() > most) {
    __builtin_trap();
  }
  if (id.version.size() > 16) __builtin_trap();
}

bool inside(std::string_view part, std::string_view whole) {
  return part.data() >= whole.data() &&
         part.data() + part.size() <= whole.data() + whole.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lanvela;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  std::optional<size_t> length = smbFrameLength(bytes);
  if (length && *length > size) __builtin_trap();
  const std::string_view frame =
      length && *length != 0 ? bytes.substr(0, *length) : bytes;
  decodeSmbNegotiateResponse(frame);
  if (auto buffer = smbSessionSetupSecurityBuffer(frame)) {
    if (!inside(*buffer, frame)) __builtin_trap();
  }
  check(decodeSmbSessionSetupResponse(frame), size);

  if (auto challenge = ntlmChallengeIn(bytes)) {
    if (!inside(*challenge, bytes)) __builtin_trap();
  }
  check(decodeNtlmChallenge(bytes), size);
  return 0;
}
