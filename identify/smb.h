// The SMB name probe: an SMB2 NEGOTIATE, then a SESSION_SETUP carrying an
// anonymous NTLMSSP NEGOTIATE, whose CHALLENGE answer names the machine,
// its domain and its Windows version before any credentials are asked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lanvela {

struct SmbIdentity {
  std::string netbiosName;  // MsvAvNbComputerName
  std::string dnsName;      // MsvAvDnsComputerName
  std::string domain;       // MsvAvNbDomainName
  std::string version;      // "10.0.19041" when the challenge carries one
  bool empty() const;
};

inline constexpr int kSmbPort = 445;

// The SMB2 dialects offered, in the order offered.
inline constexpr std::array<uint16_t, 5> kSmbDialects = {0x0202, 0x0210, 0x0300,
                                                         0x0302, 0x0311};

// --- encoders (each a whole direct-TCP frame: a zero byte, a 24-bit
// big-endian length, the SMB2 message) ---

// NEGOTIATE (message id 0) offering kSmbDialects, with the pre-authentication
// integrity (SHA-512, salt) and encryption contexts that 3.1.1 needs.
std::string encodeSmbNegotiate(const std::array<uint8_t, 16>& clientGuid,
                               const std::array<uint8_t, 32>& salt);

// SESSION_SETUP (message id 1, no session yet) whose security buffer is a
// SPNEGO NegTokenInit offering NTLMSSP with an NTLMSSP NEGOTIATE message:
// no domain, no workstation, no user, no password.
std::string encodeSmbSessionSetup();

// --- decoders ---

// The length of the whole direct-TCP frame at the start of received: 0
// while it is still incomplete, nullopt when it cannot be one (a first byte
// not zero, or a message too short for an SMB2 header).
std::optional<std::size_t> smbFrameLength(std::string_view received);

// The dialect a NEGOTIATE response frame chose; nullopt unless frame is
// exactly one SMB2 NEGOTIATE response with the status success.
std::optional<uint16_t> decodeSmbNegotiateResponse(std::string_view frame);

// The security buffer of a SESSION_SETUP response frame with the status
// STATUS_MORE_PROCESSING_REQUIRED; nullopt for anything else.
std::optional<std::string_view> smbSessionSetupSecurityBuffer(
    std::string_view frame);

// The NTLMSSP CHALLENGE message in a security buffer: the buffer itself
// when it is one, or the response token of a SPNEGO NegTokenResp (or of a
// GSS-API wrapped token). nullopt when there is none or the DER is
// malformed.
std::optional<std::string_view> ntlmChallengeIn(std::string_view securityBuffer);

// The names and version an NTLMSSP CHALLENGE message carries (UTF-16LE names
// as UTF-8). Empty when anything is malformed: a field or AV pair reaching
// past the message, an odd name length, a wrong signature or type.
SmbIdentity decodeNtlmChallenge(std::string_view challenge);

// All of the above for a SESSION_SETUP response frame.
SmbIdentity decodeSmbSessionSetupResponse(std::string_view frame);

// The exchange: NEGOTIATE, SESSION_SETUP with NTLM NEGOTIATE, read the
// challenge, close. Through platform::env().TcpConverse, port 445, about
// 2 s in all. Empty when anything fails. Silent, never throws, safe from
// many threads.
SmbIdentity smbIdentity(const std::string& ip);

}  // namespace lanvela
