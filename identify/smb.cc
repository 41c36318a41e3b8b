#include "identify/smb.h"

#include <algorithm>
#include <random>
#include <vector>

#include "platform/env.h"
#include "platform/unicode.h"

namespace lanvela {

namespace {

constexpr std::size_t kHeaderSize = 64;
constexpr uint16_t kCommandNegotiate = 0x0000;
constexpr uint16_t kCommandSessionSetup = 0x0001;
constexpr uint32_t kFlagServerToRedir = 0x00000001;
constexpr uint32_t kStatusSuccess = 0x00000000;
constexpr uint32_t kStatusMoreProcessingRequired = 0xC0000016;
constexpr uint16_t kSecuritySigningEnabled = 0x0001;

constexpr uint16_t kContextPreauthIntegrity = 0x0001;
constexpr uint16_t kContextEncryption = 0x0002;
constexpr uint16_t kHashSha512 = 0x0001;
constexpr uint16_t kCipherAes128Ccm = 0x0001;
constexpr uint16_t kCipherAes128Gcm = 0x0002;

constexpr std::string_view kNtlmSignature{"NTLMSSP\0", 8};
constexpr uint32_t kNtlmNegotiate = 1;
constexpr uint32_t kNtlmChallenge = 2;
constexpr uint32_t kNtlmUnicode = 0x00000001;
constexpr uint32_t kNtlmRequestTarget = 0x00000004;
constexpr uint32_t kNtlmSign = 0x00000010;
constexpr uint32_t kNtlmNtlm = 0x00000200;
constexpr uint32_t kNtlmAlwaysSign = 0x00008000;
constexpr uint32_t kNtlmExtendedSessionSecurity = 0x00080000;
constexpr uint32_t kNtlmTargetInfo = 0x00800000;
constexpr uint32_t kNtlmVersion = 0x02000000;
constexpr uint32_t kNtlm128 = 0x20000000;
constexpr uint32_t kNtlmKeyExchange = 0x40000000;
constexpr uint32_t kNtlm56 = 0x80000000;
constexpr uint8_t kNtlmRevisionW2k3 = 0x0F;
// The fixed part of a CHALLENGE, and of one that carries a VERSION.
constexpr std::size_t kChallengeFixed = 48;
constexpr std::size_t kChallengeWithVersion = 56;

constexpr uint16_t kAvEol = 0;
constexpr uint16_t kAvNbComputerName = 1;
constexpr uint16_t kAvNbDomainName = 2;
constexpr uint16_t kAvDnsComputerName = 3;

// SPNEGO 1.3.6.1.5.5.2 and NTLMSSP 1.3.6.1.4.1.311.2.2.10, DER contents.
constexpr std::string_view kOidSpnego{"\x2b\x06\x01\x05\x05\x02", 6};
constexpr std::string_view kOidNtlmssp{"\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a", 10};

constexpr int kExchangeMs = 2000;
constexpr std::size_t kExchangeMaxBytes = 64 * 1024;

// --- little-endian fields ---

void put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v & 0xFFFF));
  put16(out, static_cast<uint16_t>(v >> 16));
}
void put64(std::string& out, uint64_t v) {
  put32(out, static_cast<uint32_t>(v & 0xFFFFFFFF));
  put32(out, static_cast<uint32_t>(v >> 32));
}
void set16(std::string& out, std::size_t at, uint16_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>(v >> 8);
}

uint16_t get16(std::string_view s, std::size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) |
                               (static_cast<uint8_t>(s[at + 1]) << 8));
}
uint32_t get32(std::string_view s, std::size_t at) {
  return get16(s, at) | (static_cast<uint32_t>(get16(s, at + 2)) << 16);
}

// --- SMB2 ---

std::string header(uint16_t command, uint64_t messageId) {
  std::string h;
  h.append("\xFESMB", 4);
  put16(h, kHeaderSize);
  put16(h, 0);   // credit charge: taken as 1
  put32(h, 0);   // status
  put16(h, command);
  put16(h, 31);  // credits asked for
  put32(h, 0);   // flags
  put32(h, 0);   // next command
  put64(h, messageId);
  put32(h, 0xFEFF);  // process id
  put32(h, 0);       // tree id
  put64(h, 0);       // session id
  h.append(16, '\0');  // signature
  return h;
}

std::string framed(const std::string& message) {
  std::string out;
  out.push_back('\0');
  out.push_back(static_cast<char>((message.size() >> 16) & 0xFF));
  out.push_back(static_cast<char>((message.size() >> 8) & 0xFF));
  out.push_back(static_cast<char>(message.size() & 0xFF));
  return out + message;
}

void padTo8(std::string& message) {
  while (message.size() % 8 != 0) message.push_back('\0');
}

std::string negotiateContext(uint16_t type, const std::string& data) {
  std::string c;
  put16(c, type);
  put16(c, static_cast<uint16_t>(data.size()));
  put32(c, 0);
  return c + data;
}

// The SMB2 message of a frame of exactly one message with an SMB2 header
// answering command; nullopt otherwise.
std::optional<std::string_view> responseOf(std::string_view frame,
                                           uint16_t command, uint32_t* status) {
  std::optional<std::size_t> length = smbFrameLength(frame);
  if (!length || *length == 0 || *length != frame.size()) return std::nullopt;
  std::string_view m = frame.substr(4);
  if (get16(m, 4) != kHeaderSize || get16(m, 12) != command ||
      (get32(m, 16) & kFlagServerToRedir) == 0) {
    return std::nullopt;
  }
  *status = get32(m, 8);
  return m;
}

// --- DER, as SPNEGO uses it ---

struct Der {
  uint8_t tag = 0;
  std::string_view content;
};

// Reads the element at the start of *in and moves past it.
bool readDer(std::string_view* in, Der* out) {
  std::string_view s = *in;
  if (s.size() < 2) return false;
  const auto tag = static_cast<uint8_t>(s[0]);
  if ((tag & 0x1F) == 0x1F) return false;  // multi-byte tags: not SPNEGO
  const auto first = static_cast<uint8_t>(s[1]);
  std::size_t at = 2;
  std::size_t length = first;
  if (first >= 0x80) {
    const std::size_t count = first & 0x7F;
    // 0x80 alone is the indefinite form, which DER has not.
    if (count == 0 || count > 4 || s.size() - at < count) return false;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) {
      length = (length << 8) | static_cast<uint8_t>(s[at++]);
    }
  }
  if (length > s.size() - at) return false;
  out->tag = tag;
  out->content = s.substr(at, length);
  in->remove_prefix(at + length);
  return true;
}

// The token [2] of a NegTokenInit ([0]) or NegTokenResp ([1]) body.
std::optional<std::string_view> negotiationToken(const Der& body) {
  if (body.tag != 0xA0 && body.tag != 0xA1) return std::nullopt;
  std::string_view rest = body.content;
  Der seq;
  if (!readDer(&rest, &seq) || seq.tag != 0x30 || !rest.empty()) return std::nullopt;
  std::string_view fields = seq.content;
  std::optional<std::string_view> token;
  while (!fields.empty()) {
    Der field;
    if (!readDer(&fields, &field)) return std::nullopt;
    if (field.tag != 0xA2) continue;
    std::string_view inner = field.content;
    Der octets;
    if (!readDer(&inner, &octets) || octets.tag != 0x04 || !inner.empty()) {
      return std::nullopt;
    }
    token = octets.content;
  }
  return token;
}

bool isChallenge(std::string_view s) {
  return s.size() >= kChallengeFixed && s.substr(0, 8) == kNtlmSignature &&
         get32(s, 8) == kNtlmChallenge;
}

// A field of an NTLM message: its length, and offset from the message start.
bool fieldOf(std::string_view message, std::size_t at, std::string_view* out) {
  const uint16_t length = get16(message, at);
  const uint32_t offset = get32(message, at + 4);
  if (offset > message.size() || length > message.size() - offset) return false;
  *out = message.substr(offset, length);
  return true;
}

// UTF-16LE to UTF-8; nullopt for an odd byte count. A terminating NUL some
// servers add is dropped.
std::optional<std::string> nameOf(std::string_view utf16le) {
  if (utf16le.size() % 2 != 0) return std::nullopt;
  std::u16string units;
  units.reserve(utf16le.size() / 2);
  for (std::size_t i = 0; i < utf16le.size(); i += 2) {
    units.push_back(static_cast<char16_t>(get16(utf16le, i)));
  }
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  return platform::utf8FromUtf16(units);
}

std::string ntlmNegotiate() {
  std::string m(kNtlmSignature);
  put32(m, kNtlmNegotiate);
  put32(m, kNtlmUnicode | kNtlmRequestTarget | kNtlmSign | kNtlmNtlm |
               kNtlmAlwaysSign | kNtlmExtendedSessionSecurity | kNtlmTargetInfo |
               kNtlmVersion | kNtlm128 | kNtlmKeyExchange | kNtlm56);
  // No domain and no workstation: empty fields at the end of the message.
  constexpr uint32_t kEnd = 40;
  for (int field = 0; field < 2; ++field) {
    put16(m, 0);
    put16(m, 0);
    put32(m, kEnd);
  }
  // VERSION: none claimed, only the NTLM revision.
  m.append(7, '\0');
  m.push_back(static_cast<char>(kNtlmRevisionW2k3));
  return m;
}

std::string der(uint8_t tag, const std::string& content) {
  std::string out;
  out.push_back(static_cast<char>(tag));
  if (content.size() < 0x80) {
    out.push_back(static_cast<char>(content.size()));
  } else if (content.size() <= 0xFF) {
    out.push_back('\x81');
    out.push_back(static_cast<char>(content.size()));
  } else {
    out.push_back('\x82');
    out.push_back(static_cast<char>(content.size() >> 8));
    out.push_back(static_cast<char>(content.size() & 0xFF));
  }
  return out + content;
}

template <std::size_t N>
std::array<uint8_t, N> randomArray() {
  thread_local std::mt19937 gen{std::random_device{}()};
  std::array<uint8_t, N> out;
  for (uint8_t& b : out) b = static_cast<uint8_t>(gen() & 0xFF);
  return out;
}

}  // namespace

bool SmbIdentity::empty() const {
  return netbiosName.empty() && dnsName.empty() && domain.empty() &&
         version.empty();
}

std::string encodeSmbNegotiate(const std::array<uint8_t, 16>& clientGuid,
                               const std::array<uint8_t, 32>& salt) {
  std::string m = header(kCommandNegotiate, 0);
  put16(m, 36);  // structure size
  put16(m, static_cast<uint16_t>(kSmbDialects.size()));
  put16(m, kSecuritySigningEnabled);
  put16(m, 0);  // reserved
  put32(m, 0);  // capabilities
  m.append(reinterpret_cast<const char*>(clientGuid.data()), clientGuid.size());
  const std::size_t contextOffsetAt = m.size();
  put32(m, 0);  // negotiate context offset, set below
  put16(m, 2);  // negotiate context count
  put16(m, 0);  // reserved
  for (uint16_t d : kSmbDialects) put16(m, d);
  padTo8(m);
  set16(m, contextOffsetAt, static_cast<uint16_t>(m.size()));

  std::string preauth;
  put16(preauth, 1);  // hash algorithm count
  put16(preauth, static_cast<uint16_t>(salt.size()));
  put16(preauth, kHashSha512);
  preauth.append(reinterpret_cast<const char*>(salt.data()), salt.size());
  m += negotiateContext(kContextPreauthIntegrity, preauth);
  padTo8(m);
  std::string ciphers;
  put16(ciphers, 2);
  put16(ciphers, kCipherAes128Gcm);
  put16(ciphers, kCipherAes128Ccm);
  m += negotiateContext(kContextEncryption, ciphers);
  return framed(m);
}

std::string encodeSmbSessionSetup() {
  const std::string mechTypes = der(0x30, der(0x06, std::string(kOidNtlmssp)));
  const std::string init =
      der(0x30, der(0xA0, mechTypes) + der(0xA2, der(0x04, ntlmNegotiate())));
  const std::string token =
      der(0x60, der(0x06, std::string(kOidSpnego)) + der(0xA0, init));

  std::string m = header(kCommandSessionSetup, 1);
  put16(m, 25);  // structure size
  m.push_back('\0');  // flags
  m.push_back(static_cast<char>(kSecuritySigningEnabled));
  put32(m, 0);  // capabilities
  put32(m, 0);  // channel
  const std::size_t bufferAt = m.size() + 2 + 2 + 8;
  put16(m, static_cast<uint16_t>(bufferAt));
  put16(m, static_cast<uint16_t>(token.size()));
  put64(m, 0);  // previous session id
  m += token;
  return framed(m);
}

std::optional<std::size_t> smbFrameLength(std::string_view received) {
  if (received.empty()) return 0;
  if (received[0] != '\0') return std::nullopt;
  // The protocol id, as far as it has come.
  constexpr std::string_view kProtocol{"\xFESMB", 4};
  const std::string_view id = received.substr(std::min<std::size_t>(4, received.size()), 4);
  if (id != kProtocol.substr(0, id.size())) return std::nullopt;
  if (received.size() < 4) return 0;
  const std::size_t length = (static_cast<std::size_t>(static_cast<uint8_t>(received[1])) << 16) |
                             (static_cast<std::size_t>(static_cast<uint8_t>(received[2])) << 8) |
                             static_cast<uint8_t>(received[3]);
  if (length < kHeaderSize) return std::nullopt;
  if (received.size() < 4 + length) return 0;
  return 4 + length;
}

std::optional<uint16_t> decodeSmbNegotiateResponse(std::string_view frame) {
  uint32_t status = 0;
  std::optional<std::string_view> m = responseOf(frame, kCommandNegotiate, &status);
  // The fixed part of the body ends 64 bytes past the header.
  constexpr std::size_t kFixed = kHeaderSize + 64;
  if (!m || status != kStatusSuccess || m->size() < kFixed ||
      get16(*m, kHeaderSize) != 65) {
    return std::nullopt;
  }
  const uint16_t dialect = get16(*m, kHeaderSize + 4);
  if (std::find(kSmbDialects.begin(), kSmbDialects.end(), dialect) ==
      kSmbDialects.end()) {
    return std::nullopt;
  }
  const std::size_t bufferAt = get16(*m, kHeaderSize + 56);
  const std::size_t bufferLength = get16(*m, kHeaderSize + 58);
  if (bufferLength != 0 &&
      (bufferAt < kFixed || bufferAt > m->size() || bufferLength > m->size() - bufferAt)) {
    return std::nullopt;
  }
  if (dialect == 0x0311) {
    // Each negotiate context 8-byte aligned, the last one ending the message
    // at most.
    std::size_t at = get32(*m, kHeaderSize + 60);
    const uint16_t count = get16(*m, kHeaderSize + 6);
    for (uint16_t i = 0; i < count; ++i) {
      at = (at + 7) / 8 * 8;
      if (at < kFixed || at > m->size() || m->size() - at < 8) return std::nullopt;
      const std::size_t dataLength = get16(*m, at + 2);
      if (dataLength > m->size() - at - 8) return std::nullopt;
      at += 8 + dataLength;
    }
  }
  return dialect;
}

std::optional<std::string_view> smbSessionSetupSecurityBuffer(
    std::string_view frame) {
  uint32_t status = 0;
  std::optional<std::string_view> m = responseOf(frame, kCommandSessionSetup, &status);
  if (!m || status != kStatusMoreProcessingRequired ||
      m->size() < kHeaderSize + 8 || get16(*m, kHeaderSize) != 9) {
    return std::nullopt;
  }
  const std::size_t offset = get16(*m, kHeaderSize + 4);
  const std::size_t length = get16(*m, kHeaderSize + 6);
  if (offset < kHeaderSize + 8 || offset > m->size() ||
      length > m->size() - offset) {
    return std::nullopt;
  }
  return m->substr(offset, length);
}

std::optional<std::string_view> ntlmChallengeIn(std::string_view securityBuffer) {
  if (securityBuffer.substr(0, kNtlmSignature.size()) == kNtlmSignature) {
    if (!isChallenge(securityBuffer)) return std::nullopt;
    return securityBuffer;
  }
  std::string_view rest = securityBuffer;
  Der outer;
  if (!readDer(&rest, &outer) || !rest.empty()) return std::nullopt;
  std::optional<std::string_view> token;
  if (outer.tag == 0x60) {
    // GSS-API framing: the mechanism, then its token.
    std::string_view inner = outer.content;
    Der oid, body;
    if (!readDer(&inner, &oid) || oid.tag != 0x06 || oid.content != kOidSpnego ||
        !readDer(&inner, &body) || !inner.empty()) {
      return std::nullopt;
    }
    token = negotiationToken(body);
  } else {
    token = negotiationToken(outer);
  }
  if (!token || !isChallenge(*token)) return std::nullopt;
  return token;
}

SmbIdentity decodeNtlmChallenge(std::string_view challenge) {
  if (!isChallenge(challenge)) return {};
  std::string_view targetName, targetInfo;
  if (!fieldOf(challenge, 12, &targetName) || !fieldOf(challenge, 40, &targetInfo)) {
    return {};
  }
  SmbIdentity id;
  const uint32_t flags = get32(challenge, 20);
  // The VERSION sits between the fixed part and the payload; a field that
  // starts before its end means the message has none.
  auto startsPastVersion = [&](std::size_t at) {
    return get16(challenge, at) == 0 || get32(challenge, at + 4) >= kChallengeWithVersion;
  };
  if ((flags & kNtlmVersion) != 0 && challenge.size() >= kChallengeWithVersion &&
      startsPastVersion(12) && startsPastVersion(40)) {
    const auto major = static_cast<uint8_t>(challenge[48]);
    const auto minor = static_cast<uint8_t>(challenge[49]);
    const uint16_t build = get16(challenge, 50);
    if (major != 0) {
      id.version = std::to_string(major) + "." + std::to_string(minor) + "." +
                   std::to_string(build);
    }
  }
  // AV pairs up to MsvAvEol; a list that ends with the field without one is
  // taken as it is, a pair cut short is not.
  std::string_view pairs = targetInfo;
  bool seen[4] = {};
  while (!pairs.empty()) {
    if (pairs.size() < 4) return {};
    const uint16_t avId = get16(pairs, 0);
    const uint16_t avLen = get16(pairs, 2);
    if (avLen > pairs.size() - 4) return {};
    std::string_view value = pairs.substr(4, avLen);
    pairs.remove_prefix(4 + static_cast<std::size_t>(avLen));
    if (avId == kAvEol) break;
    std::string* target = avId == kAvNbComputerName    ? &id.netbiosName
                          : avId == kAvNbDomainName    ? &id.domain
                          : avId == kAvDnsComputerName ? &id.dnsName
                                                       : nullptr;
    if (target == nullptr) continue;
    std::optional<std::string> name = nameOf(value);
    if (!name) return {};
    if (!seen[avId]) *target = std::move(*name);  // the first one counts
    seen[avId] = true;
  }
  return id;
}

SmbIdentity decodeSmbSessionSetupResponse(std::string_view frame) {
  std::optional<std::string_view> buffer = smbSessionSetupSecurityBuffer(frame);
  if (!buffer) return {};
  std::optional<std::string_view> challenge = ntlmChallengeIn(*buffer);
  if (!challenge) return {};
  return decodeNtlmChallenge(*challenge);
}

SmbIdentity smbIdentity(const std::string& ip) {
  SmbIdentity id;
  try {
    const std::string negotiate =
        encodeSmbNegotiate(randomArray<16>(), randomArray<32>());
    const std::string sessionSetup = encodeSmbSessionSetup();
    int answered = 0;  // responses taken so far
    platform::env().TcpConverse(
        ip, kSmbPort, kExchangeMs, kExchangeMaxBytes,
        [&](const std::string& received) -> platform::TcpStep {
          using Action = platform::TcpStep::Action;
          if (received.empty() && answered == 0) return {Action::kSend, negotiate};
          std::optional<std::size_t> length = smbFrameLength(received);
          if (!length) return {Action::kDone, ""};  // not SMB2
          if (*length == 0) return {Action::kRead, ""};
          const std::string_view frame(received.data(), *length);
          if (answered++ == 0) {
            if (!decodeSmbNegotiateResponse(frame)) return {Action::kDone, ""};
            return {Action::kSend, sessionSetup};
          }
          id = decodeSmbSessionSetupResponse(frame);
          return {Action::kDone, ""};
        });
  } catch (...) {
    return {};
  }
  return id;
}

}  // namespace lanvela
