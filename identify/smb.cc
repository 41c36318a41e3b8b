#include "identify/smb.h"

#include <algorithm>
#include <exception>
#include <random>
#include <vector>

#include "platform/bytes.h"
#include "platform/env.h"
#include "platform/unicode.h"

namespace lanvela {

namespace {

using platform::ByteReader;
using platform::DerElement;
using platform::DerReader;
using platform::putBe32;
using platform::putLe16;
using platform::putLe32;
using platform::putLe64;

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
// The fixed part of a CHALLENGE with the VERSION after it.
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

void set16(std::string& out, std::size_t at, uint16_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>(v >> 8);
}

// --- SMB2 ---

std::string header(uint16_t command, uint64_t messageId) {
  std::string h;
  h.append("\xFESMB", 4);
  putLe16(h, kHeaderSize);
  putLe16(h, 0);   // credit charge: taken as 1
  putLe32(h, 0);   // status
  putLe16(h, command);
  putLe16(h, 31);  // credits asked for
  putLe32(h, 0);   // flags
  putLe32(h, 0);   // next command
  putLe64(h, messageId);
  putLe32(h, 0xFEFF);  // process id
  putLe32(h, 0);       // tree id
  putLe64(h, 0);       // session id
  h.append(16, '\0');  // signature
  return h;
}

std::string framed(const std::string& message) {
  std::string out;
  // A zero byte, then the length in 24 bits.
  putBe32(out, static_cast<uint32_t>(message.size() & 0xFFFFFF));
  return out + message;
}

void padTo8(std::string& message) {
  while (message.size() % 8 != 0) message.push_back('\0');
}

std::string negotiateContext(uint16_t type, const std::string& data) {
  std::string c;
  putLe16(c, type);
  putLe16(c, static_cast<uint16_t>(data.size()));
  putLe32(c, 0);
  return c + data;
}

// A response of a frame of exactly one message with an SMB2 header.
struct Response {
  std::string_view message;    // the SMB2 message, its header included
  uint32_t status = 0;
  uint16_t structureSize = 0;  // the body's
  ByteReader body{std::string_view()};  // the body after its structure size
};

// The response answering command in frame; nullopt for anything else.
std::optional<Response> responseOf(std::string_view frame, uint16_t command) {
  std::optional<std::size_t> length = smbFrameLength(frame);
  if (!length || *length == 0 || *length != frame.size()) return std::nullopt;
  Response r;
  r.message = frame.substr(4);
  ByteReader h(r.message);
  h.skip(4);  // protocol id
  const uint16_t headerSize = h.le16();
  h.skip(2);  // credit charge
  r.status = h.le32();
  const uint16_t answered = h.le16();
  h.skip(2);  // credits
  const uint32_t flags = h.le32();
  if (!h.ok() || headerSize != kHeaderSize || answered != command ||
      (flags & kFlagServerToRedir) == 0) {
    return std::nullopt;
  }
  h.skip(kHeaderSize - h.offset());
  r.structureSize = h.le16();
  r.body = h;
  return r;
}

// --- DER, as SPNEGO uses it ---

// The token [2] of a NegTokenInit ([0]) or NegTokenResp ([1]) body.
std::optional<std::string_view> negotiationToken(DerReader& outer, const DerElement& body) {
  if (body.tag != 0xA0 && body.tag != 0xA1) return std::nullopt;
  DerReader content = outer.inside(body);
  DerReader fields = content.enter(0x30);
  if (!content.consumed()) return std::nullopt;
  std::optional<std::string_view> token;
  while (!fields.atEnd()) {
    const DerElement field = fields.next();
    if (field.tag != 0xA2) continue;
    DerReader inner = fields.inside(field);
    const std::string_view octets = inner.next(0x04);
    if (!inner.consumed()) return std::nullopt;
    token = octets;
  }
  if (!fields.ok()) return std::nullopt;
  return token;
}

// A field of an NTLM message: its length, and offset from the message start.
struct NtlmField {
  uint16_t length = 0;
  uint32_t offset = 0;
};

NtlmField readField(ByteReader& r) {
  NtlmField f;
  f.length = r.le16();
  r.skip(2);  // maximum length
  f.offset = r.le32();
  return f;
}

// The bytes of a field; false when they reach past the message.
bool fieldOf(std::string_view message, const NtlmField& f, std::string_view* out) {
  ByteReader r(message);
  r.skip(f.offset);
  *out = r.bytes(f.length);
  return r.ok();
}

// The fields of a CHALLENGE message's fixed part (48 bytes) it uses.
struct ChallengeHead {
  NtlmField targetName;
  uint32_t flags = 0;
  NtlmField targetInfo;
};

// The fixed part at r, which ends where a VERSION would start; nullopt
// when it is cut short or not that of a CHALLENGE.
std::optional<ChallengeHead> challengeHead(ByteReader& r) {
  ChallengeHead h;
  const std::string_view signature = r.bytes(kNtlmSignature.size());
  const uint32_t type = r.le32();
  h.targetName = readField(r);
  h.flags = r.le32();
  r.skip(16);  // server challenge, reserved
  h.targetInfo = readField(r);
  if (!r.ok() || signature != kNtlmSignature || type != kNtlmChallenge) return std::nullopt;
  return h;
}

bool isChallenge(std::string_view s) {
  ByteReader r(s);
  return challengeHead(r).has_value();
}

// UTF-16LE to UTF-8; nullopt for an odd byte count. A terminating NUL some
// servers add is dropped.
std::optional<std::string> nameOf(std::string_view utf16le) {
  if (utf16le.size() % 2 != 0) return std::nullopt;
  std::u16string units;
  units.reserve(utf16le.size() / 2);
  for (ByteReader r(utf16le); !r.atEnd();) units.push_back(static_cast<char16_t>(r.le16()));
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  return platform::utf8FromUtf16(units);
}

std::string ntlmNegotiate() {
  std::string m(kNtlmSignature);
  putLe32(m, kNtlmNegotiate);
  putLe32(m, kNtlmUnicode | kNtlmRequestTarget | kNtlmSign | kNtlmNtlm |
               kNtlmAlwaysSign | kNtlmExtendedSessionSecurity | kNtlmTargetInfo |
               kNtlmVersion | kNtlm128 | kNtlmKeyExchange | kNtlm56);
  // No domain and no workstation: empty fields at the end of the message.
  constexpr uint32_t kEnd = 40;
  for (int field = 0; field < 2; ++field) {
    putLe16(m, 0);
    putLe16(m, 0);
    putLe32(m, kEnd);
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
  putLe16(m, 36);  // structure size
  putLe16(m, static_cast<uint16_t>(kSmbDialects.size()));
  putLe16(m, kSecuritySigningEnabled);
  putLe16(m, 0);  // reserved
  putLe32(m, 0);  // capabilities
  m.append(reinterpret_cast<const char*>(clientGuid.data()), clientGuid.size());
  const std::size_t contextOffsetAt = m.size();
  putLe32(m, 0);  // negotiate context offset, set below
  putLe16(m, 2);  // negotiate context count
  putLe16(m, 0);  // reserved
  for (uint16_t d : kSmbDialects) putLe16(m, d);
  padTo8(m);
  set16(m, contextOffsetAt, static_cast<uint16_t>(m.size()));

  std::string preauth;
  putLe16(preauth, 1);  // hash algorithm count
  putLe16(preauth, static_cast<uint16_t>(salt.size()));
  putLe16(preauth, kHashSha512);
  preauth.append(reinterpret_cast<const char*>(salt.data()), salt.size());
  m += negotiateContext(kContextPreauthIntegrity, preauth);
  padTo8(m);
  std::string ciphers;
  putLe16(ciphers, 2);
  putLe16(ciphers, kCipherAes128Gcm);
  putLe16(ciphers, kCipherAes128Ccm);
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
  putLe16(m, 25);  // structure size
  m.push_back('\0');  // flags
  m.push_back(static_cast<char>(kSecuritySigningEnabled));
  putLe32(m, 0);  // capabilities
  putLe32(m, 0);  // channel
  const std::size_t bufferAt = m.size() + 2 + 2 + 8;
  putLe16(m, static_cast<uint16_t>(bufferAt));
  putLe16(m, static_cast<uint16_t>(token.size()));
  putLe64(m, 0);  // previous session id
  m += token;
  return framed(m);
}

std::optional<std::size_t> smbFrameLength(std::string_view received) {
  ByteReader r(received);
  if (r.atEnd()) return 0;
  if (r.u8() != 0) return std::nullopt;
  // The protocol id, as far as it has come.
  constexpr std::string_view kProtocol{"\xFESMB", 4};
  const std::string_view id = received.substr(std::min<std::size_t>(4, received.size()), 4);
  if (id != kProtocol.substr(0, id.size())) return std::nullopt;
  const uint8_t high = r.u8();
  const uint16_t low = r.be16();
  if (!r.ok()) return 0;
  const std::size_t length = std::size_t{high} << 16 | low;
  if (length < kHeaderSize) return std::nullopt;
  if (received.size() < 4 + length) return 0;
  return 4 + length;
}

std::optional<uint16_t> decodeSmbNegotiateResponse(std::string_view frame) {
  std::optional<Response> r = responseOf(frame, kCommandNegotiate);
  if (!r || r->status != kStatusSuccess || r->structureSize != 65) return std::nullopt;
  // The fixed part of the body ends 64 bytes past the header.
  constexpr std::size_t kFixed = kHeaderSize + 64;
  ByteReader& body = r->body;
  body.skip(2);  // security mode
  const uint16_t dialect = body.le16();
  const uint16_t contextCount = body.le16();
  body.skip(48);  // server GUID, capabilities, sizes, times
  const uint16_t bufferAt = body.le16();
  const uint16_t bufferLength = body.le16();
  const uint32_t contextAt = body.le32();
  if (!body.ok() ||
      std::find(kSmbDialects.begin(), kSmbDialects.end(), dialect) == kSmbDialects.end()) {
    return std::nullopt;
  }
  const std::string_view m = r->message;
  if (bufferLength != 0) {
    ByteReader buffer(m);
    buffer.skip(bufferAt);
    buffer.skip(bufferLength);
    if (bufferAt < kFixed || !buffer.ok()) return std::nullopt;
  }
  if (dialect == 0x0311) {
    // Each negotiate context 8-byte aligned, the last one ending the message
    // at most.
    std::size_t at = contextAt;
    for (uint16_t i = 0; i < contextCount; ++i) {
      at = (at + 7) / 8 * 8;
      if (at < kFixed) return std::nullopt;
      ByteReader context(m);
      context.skip(at + 2);  // its type
      const uint16_t dataLength = context.le16();
      context.skip(4 + std::size_t{dataLength});  // reserved, its data
      if (!context.ok()) return std::nullopt;
      at = context.offset();
    }
  }
  return dialect;
}

std::optional<std::string_view> smbSessionSetupSecurityBuffer(
    std::string_view frame) {
  std::optional<Response> r = responseOf(frame, kCommandSessionSetup);
  if (!r || r->status != kStatusMoreProcessingRequired || r->structureSize != 9) {
    return std::nullopt;
  }
  ByteReader& body = r->body;
  body.skip(2);  // session flags
  const uint16_t offset = body.le16();
  const uint16_t length = body.le16();
  if (!body.ok() || offset < body.offset()) return std::nullopt;
  ByteReader buffer(r->message);
  buffer.skip(offset);
  const std::string_view bytes = buffer.bytes(length);
  if (!buffer.ok()) return std::nullopt;
  return bytes;
}

std::optional<std::string_view> ntlmChallengeIn(std::string_view securityBuffer) {
  if (securityBuffer.substr(0, kNtlmSignature.size()) == kNtlmSignature) {
    if (!isChallenge(securityBuffer)) return std::nullopt;
    return securityBuffer;
  }
  DerReader top(securityBuffer);
  const DerElement outer = top.next();
  if (!top.consumed()) return std::nullopt;
  std::optional<std::string_view> token;
  if (outer.tag == 0x60) {
    // GSS-API framing: the mechanism, then its token.
    DerReader inner = top.inside(outer);
    const std::string_view oid = inner.next(0x06);
    const DerElement body = inner.next();
    if (!inner.consumed() || oid != kOidSpnego) return std::nullopt;
    token = negotiationToken(inner, body);
  } else {
    token = negotiationToken(top, outer);
  }
  if (!token || !isChallenge(*token)) return std::nullopt;
  return token;
}

SmbIdentity decodeNtlmChallenge(std::string_view challenge) {
  ByteReader r(challenge);
  const std::optional<ChallengeHead> h = challengeHead(r);
  if (!h) return {};
  std::string_view targetName, targetInfo;
  if (!fieldOf(challenge, h->targetName, &targetName) ||
      !fieldOf(challenge, h->targetInfo, &targetInfo)) {
    return {};
  }
  SmbIdentity id;
  // The VERSION sits between the fixed part and the payload; a field that
  // starts before its end means the message has none.
  auto startsPastVersion = [](const NtlmField& f) {
    return f.length == 0 || f.offset >= kChallengeWithVersion;
  };
  const uint8_t major = r.u8();
  const uint8_t minor = r.u8();
  const uint16_t build = r.le16();
  if ((h->flags & kNtlmVersion) != 0 && challenge.size() >= kChallengeWithVersion &&
      startsPastVersion(h->targetName) && startsPastVersion(h->targetInfo) && major != 0) {
    id.version = std::to_string(major) + "." + std::to_string(minor) + "." +
                 std::to_string(build);
  }
  // AV pairs up to MsvAvEol; a list that ends with the field without one is
  // taken as it is, a pair cut short is not.
  ByteReader pairs(targetInfo);
  bool seen[4] = {};
  while (!pairs.atEnd()) {
    const uint16_t avId = pairs.le16();
    const uint16_t avLen = pairs.le16();
    const std::string_view value = pairs.bytes(avLen);
    if (!pairs.ok()) return {};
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
  } catch (const std::exception&) {
    return {};  // without memory or the system's random source
  }
  return id;
}

}  // namespace lanvela
