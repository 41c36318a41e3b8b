// Helpers of the SMB probe's tests: the captured answers and the
// little-endian edits made to them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "identify/smb.h"
#include "platform/fixture_testing.h"

namespace lanvela::testing {

// Captured from smbd 4.17.12-Debian (standalone server, "netbios name =
// LVSMBPC", "workgroup = LVLAB", "disable netbios = yes", "smb ports = 445",
// UTS host name lvsmbpc, /etc/hosts "127.0.1.1 lvsmbpc.lvlab.test lvsmbpc")
// answering encodeSmbNegotiate and encodeSmbSessionSetup on its loopback in
// a namespace of its own: the NEGOTIATE response (dialect 3.1.1) and the
// SESSION_SETUP response holding the SPNEGO-wrapped CHALLENGE; and the
// NEGOTIATE response of the same server with "server max protocol =
// SMB2_02" (smb_negotiate_response_202.bin).
inline uint16_t le16(std::string_view s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) |
                               (static_cast<uint8_t>(s[at + 1]) << 8));
}
inline uint32_t le32(std::string_view s, size_t at) {
  return le16(s, at) | (static_cast<uint32_t>(le16(s, at + 2)) << 16);
}
inline void setLe16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}
inline void setLe32(std::string& s, size_t at, uint32_t v) {
  setLe16(s, at, static_cast<uint16_t>(v & 0xFFFF));
  setLe16(s, at + 2, static_cast<uint16_t>(v >> 16));
}
inline std::string le16s(uint16_t v) {
  std::string s(2, '\0');
  setLe16(s, 0, v);
  return s;
}

// The frame with its direct-TCP length fixed after an edit.
inline std::string reframed(std::string frame) {
  const size_t n = frame.size() - 4;
  frame[1] = static_cast<char>((n >> 16) & 0xFF);
  frame[2] = static_cast<char>((n >> 8) & 0xFF);
  frame[3] = static_cast<char>(n & 0xFF);
  return frame;
}

// The captured SESSION_SETUP response with another security buffer.
inline std::string sessionSetupWith(std::string_view securityBuffer) {
  std::string frame = fixture("smb_session_setup_response.bin");
  const size_t bufferAt = 4 + le16(frame, 4 + 64 + 4);
  frame.resize(bufferAt);
  frame += securityBuffer;
  setLe16(frame, 4 + 64 + 6, static_cast<uint16_t>(securityBuffer.size()));
  return reframed(frame);
}

// The CHALLENGE message inside the captured response.
inline std::string capturedChallenge() {
  const std::string frame = fixture("smb_session_setup_response.bin");
  std::optional<std::string_view> buffer = smbSessionSetupSecurityBuffer(frame);
  if (!buffer) return "";
  std::optional<std::string_view> challenge = ntlmChallengeIn(*buffer);
  return challenge ? std::string(*challenge) : "";
}

inline std::string utf16le(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out += le16s(static_cast<uint16_t>(c));
  return out;
}

inline std::string avPair(uint16_t id, std::string_view value) {
  return le16s(id) + le16s(static_cast<uint16_t>(value.size())) + std::string(value);
}

// A CHALLENGE with the negotiate-version flag, the given version bytes and
// target information, its payload right after the VERSION.
inline std::string challengeWith(std::string_view version, std::string_view targetInfo) {
  std::string m("NTLMSSP\0", 8);
  m += std::string("\x02\0\0\0", 4);
  m += le16s(0) + le16s(0) + std::string("\x38\0\0\0", 4);  // no target name
  m += std::string("\x15\x82\x8a\x02", 4);                   // flags, VERSION set
  m += std::string(16, '\x11');                              // challenge, reserved
  m += le16s(static_cast<uint16_t>(targetInfo.size()));
  m += le16s(static_cast<uint16_t>(targetInfo.size()));
  m += std::string("\x38\0\0\0", 4);
  m += version;
  m += targetInfo;
  return m;
}

}  // namespace lanvela::testing
