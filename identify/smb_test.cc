#include "identify/smb.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "identify/smb_testing.h"

namespace lanvela {
namespace {

using namespace lanvela::testing;

TEST(SmbDecode, TheCapturedAnswersOfSmbd) {
  EXPECT_EQ(decodeSmbNegotiateResponse(fixture("smb_negotiate_response.bin")), 0x0311);
  EXPECT_EQ(decodeSmbNegotiateResponse(fixture("smb_negotiate_response_202.bin")), 0x0202);
  const SmbIdentity id =
      decodeSmbSessionSetupResponse(fixture("smb_session_setup_response.bin"));
  EXPECT_EQ(id.netbiosName, "LVSMBPC");
  EXPECT_EQ(id.dnsName, "lvsmbpc.lvlab.test");
  // A standalone Samba server names its own SAM as the domain.
  EXPECT_EQ(id.domain, "LVSMBPC");
  EXPECT_EQ(id.version, "6.1.0");
  EXPECT_FALSE(id.empty());
  // Each answer is not the other.
  EXPECT_EQ(decodeSmbNegotiateResponse(fixture("smb_session_setup_response.bin")),
            std::nullopt);
  EXPECT_TRUE(decodeSmbSessionSetupResponse(fixture("smb_negotiate_response.bin")).empty());
}

TEST(SmbDecode, EveryCutOfAnAnswerIsIncompleteAndDecodesToNothing) {
  for (const std::string name : {"smb_negotiate_response.bin", "smb_negotiate_response_202.bin",
                                 "smb_session_setup_response.bin"}) {
    const std::string whole = fixture(name);
    ASSERT_EQ(smbFrameLength(whole), whole.size()) << name;
    // More bytes after the frame: the frame ends where its length says.
    EXPECT_EQ(smbFrameLength(whole + std::string("\0\0\0\x10", 4)), whole.size());
    for (size_t n = 0; n < whole.size(); ++n) {
      const std::string cut = whole.substr(0, n);
      EXPECT_EQ(smbFrameLength(cut), 0u) << name << " cut at " << n;
      EXPECT_EQ(decodeSmbNegotiateResponse(cut), std::nullopt) << n;
      EXPECT_TRUE(decodeSmbSessionSetupResponse(cut).empty()) << n;
      // The same bytes with a length that claims only what is there.
      if (n >= 4 + 64) {
        EXPECT_EQ(decodeSmbNegotiateResponse(reframed(cut)), std::nullopt) << n;
        EXPECT_TRUE(decodeSmbSessionSetupResponse(reframed(cut)).empty()) << n;
      }
    }
  }
}

TEST(SmbDecode, FramesThatCannotBeSmb2) {
  const std::vector<std::pair<std::string, const char*>> cases = {
      {std::string("HTTP/1.1 400 Bad Request\r\n"), "text"},
      {std::string("\x00\x00\x00\x20\xffSMB", 8), "SMB1"},
      {std::string("\x00\x00\x00\x40\xfeSMC", 8), "another protocol id"},
      {std::string("\x00\x00\x00\x3f\xfeSMB", 8), "shorter than a header"},
      {std::string("\x00\x00\x00\x40\xff", 5), "a protocol id begun wrong"},
  };
  for (const auto& [bytes, what] : cases) {
    EXPECT_EQ(smbFrameLength(bytes), std::nullopt) << what;
  }
  EXPECT_EQ(smbFrameLength(std::string("\x00\x00\x00\x40\xfeS", 6)), 0u);
}

TEST(SmbDecode, TheChallengeRawOrWrapped) {
  const std::string challenge = capturedChallenge();
  ASSERT_FALSE(challenge.empty());
  // Raw NTLMSSP as the security buffer.
  EXPECT_EQ(decodeSmbSessionSetupResponse(sessionSetupWith(challenge)).netbiosName, "LVSMBPC");
  // A NegTokenResp with only the token, and one inside GSS-API framing.
  auto der = [](uint8_t tag, const std::string& c) {
    std::string out(1, static_cast<char>(tag));
    if (c.size() >= 0x80) out += {'\x81'};
    out.push_back(static_cast<char>(c.size()));
    return out + c;
  };
  const std::string resp = der(0xA1, der(0x30, der(0xA2, der(0x04, challenge))));
  EXPECT_EQ(decodeSmbSessionSetupResponse(sessionSetupWith(resp)).dnsName,
            "lvsmbpc.lvlab.test");
  const std::string spnego("\x06\x06\x2b\x06\x01\x05\x05\x02", 8);
  EXPECT_EQ(decodeSmbSessionSetupResponse(sessionSetupWith(der(0x60, spnego + resp))).domain,
            "LVSMBPC");

  // No challenge in it.
  const std::string rejected("\xa1\x07\x30\x05\xa0\x03\x0a\x01\x02", 9);
  std::string negotiateMessage = challenge;
  negotiateMessage[8] = '\x01';
  const std::string wrongOid("\x06\x06\x2b\x06\x01\x05\x05\x03", 8);
  const std::vector<std::pair<std::string, const char*>> none = {
      {"", "empty buffer"},
      {rejected, "NegTokenResp rejecting, no token"},
      {der(0xA1, der(0x30, der(0xA2, der(0x04, negotiateMessage)))), "a NEGOTIATE, not a CHALLENGE"},
      {der(0x60, wrongOid + resp), "GSS-API of another mechanism"},
      {resp.substr(0, resp.size() - 1), "DER cut short"},
      {resp + "x", "bytes after the token"},
      {der(0xA1, der(0x30, der(0xA2, der(0x05, challenge)))), "token not an OCTET STRING"},
  };
  for (const auto& [buffer, what] : none) {
    EXPECT_TRUE(decodeSmbSessionSetupResponse(sessionSetupWith(buffer)).empty()) << what;
  }
}

TEST(SmbDecode, MalformedOrOtherSessionSetupAnswers) {
  const std::string good = fixture("smb_session_setup_response.bin");
  ASSERT_FALSE(decodeSmbSessionSetupResponse(good).empty());
  struct Case {
    const char* what;
    std::function<void(std::string&)> edit;
  };
  const size_t body = 4 + 64;
  const std::vector<Case> cases = {
      {"status success", [](std::string& f) { setLe32(f, 4 + 8, 0); }},
      {"status logon failure", [](std::string& f) { setLe32(f, 4 + 8, 0xC000006D); }},
      {"a request, not a response", [](std::string& f) { f[4 + 16] = 0; }},
      {"another command", [](std::string& f) { setLe16(f, 4 + 12, 3); }},
      {"buffer offset past the end", [&](std::string& f) { setLe16(f, body + 4, 0x400); }},
      {"buffer length past the end",
       [&](std::string& f) { setLe16(f, body + 6, static_cast<uint16_t>(f.size())); }},
      {"buffer inside the header", [&](std::string& f) { setLe16(f, body + 4, 0x20); }},
      {"frame length past the bytes", [](std::string& f) { f[3] = static_cast<char>(f[3] + 1); }},
  };
  for (const Case& c : cases) {
    std::string frame = good;
    c.edit(frame);
    EXPECT_TRUE(decodeSmbSessionSetupResponse(frame).empty()) << c.what;
  }
}

TEST(SmbDecode, MalformedChallenges) {
  const std::string good = capturedChallenge();
  ASSERT_FALSE(good.empty());
  ASSERT_EQ(decodeNtlmChallenge(good).netbiosName, "LVSMBPC");
  const uint32_t infoAt = le32(good, 44);
  const uint16_t infoLen = le16(good, 40);
  struct Case {
    const char* what;
    std::function<void(std::string&)> edit;
  };
  const std::vector<Case> cases = {
      {"target information offset past the end",
       [](std::string& m) { setLe32(m, 44, static_cast<uint32_t>(m.size() + 1)); }},
      {"target information length past the end",
       [&](std::string& m) { setLe16(m, 40, static_cast<uint16_t>(infoLen + 1)); }},
      {"target name offset past the end", [](std::string& m) { setLe32(m, 16, 0xFFFFFFF0); }},
      {"first AV pair length past the end",
       [&](std::string& m) { setLe16(m, infoAt + 2, static_cast<uint16_t>(infoLen)); }},
      {"an AV pair cut inside its header",
       [&](std::string& m) { setLe16(m, 40, static_cast<uint16_t>(4 + le16(m, infoAt + 2) + 2)); }},
      {"an odd name length",
       [&](std::string& m) {
         // The first pair holds the domain.
         setLe16(m, infoAt + 2, static_cast<uint16_t>(le16(m, infoAt + 2) - 1));
       }},
      {"another message type", [](std::string& m) { m[8] = '\x03'; }},
      {"another signature", [](std::string& m) { m[0] = 'n'; }},
      {"shorter than its fixed part", [](std::string& m) { m.resize(47); }},
  };
  for (const Case& c : cases) {
    std::string m = good;
    c.edit(m);
    EXPECT_TRUE(decodeNtlmChallenge(m).empty()) << c.what;
  }
}

TEST(SmbDecode, NamesVersionsAndTheEndOfTheList) {
  const std::string version("\x0a\x00\x61\x4a\x00\x00\x00\x0f", 8);  // 10.0.19041
  const std::string names = avPair(2, utf16le(u"사무실")) + avPair(1, utf16le(u"접수-PC")) +
                            avPair(3, utf16le(u"pc\U0001F600.lan")) + avPair(7, std::string(8, '\1'));
  struct Case {
    const char* what;
    std::string message;
    SmbIdentity expected;
  };
  std::string noVersionFlag = challengeWith(version, names + avPair(0, ""));
  noVersionFlag[23] = '\0';
  std::string zeroVersion = challengeWith(std::string(8, '\0'), avPair(1, utf16le(u"A")));
  const std::vector<Case> cases = {
      {"names and version", challengeWith(version, names + avPair(0, "")),
       {"접수-PC", "pc\xF0\x9F\x98\x80.lan", "사무실", "10.0.19041"}},
      {"no end of list, ending with the field", challengeWith(version, names),
       {"접수-PC", "pc\xF0\x9F\x98\x80.lan", "사무실", "10.0.19041"}},
      {"pairs after the end of list are not read",
       challengeWith(version, avPair(1, utf16le(u"FIRST")) + avPair(0, "") +
                                  avPair(3, utf16le(u"x"))),
       {"FIRST", "", "", "10.0.19041"}},
      {"the first of two names counts",
       challengeWith(version, avPair(1, utf16le(u"ONE")) + avPair(1, utf16le(u"TWO"))),
       {"ONE", "", "", "10.0.19041"}},
      {"a terminating NUL dropped, an unpaired surrogate replaced",
       challengeWith(version, avPair(1, utf16le(u"PC\0")) + avPair(3, utf16le(u"a\xD800"))),
       {"PC", "a\xEF\xBF\xBD", "", "10.0.19041"}},
      {"the flag unset: no version", noVersionFlag,
       {"접수-PC", "pc\xF0\x9F\x98\x80.lan", "사무실", ""}},
      {"a version of zeros is none", zeroVersion, {"A", "", "", ""}},
      {"no target information", challengeWith(version, ""), {"", "", "", "10.0.19041"}},
  };
  for (const Case& c : cases) {
    const SmbIdentity id = decodeNtlmChallenge(c.message);
    EXPECT_EQ(id.netbiosName, c.expected.netbiosName) << c.what;
    EXPECT_EQ(id.dnsName, c.expected.dnsName) << c.what;
    EXPECT_EQ(id.domain, c.expected.domain) << c.what;
    EXPECT_EQ(id.version, c.expected.version) << c.what;
  }
  // A message whose payload starts where a VERSION would be has none.
  std::string payloadAt48 = challengeWith("", avPair(1, utf16le(u"OLD")));
  setLe32(payloadAt48, 44, 48);
  EXPECT_EQ(decodeNtlmChallenge(payloadAt48).netbiosName, "OLD");
  EXPECT_EQ(decodeNtlmChallenge(payloadAt48).version, "");
}

TEST(SmbEncode, TheRequestsAreWholeFramesOfTheirCommands) {
  std::array<uint8_t, 16> guid{};
  std::array<uint8_t, 32> salt{};
  for (size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<uint8_t>(0xA0 + i);
  guid[0] = 0x42;
  const std::string negotiate = encodeSmbNegotiate(guid, salt);
  ASSERT_EQ(smbFrameLength(negotiate), negotiate.size());
  const std::string_view n = std::string_view(negotiate).substr(4);
  EXPECT_EQ(le16(n, 12), 0);          // NEGOTIATE
  EXPECT_EQ(le32(n, 16) & 1, 0u);     // a request
  EXPECT_EQ(le16(n, 64), 36);         // structure size
  ASSERT_EQ(le16(n, 66), 5);          // dialects
  std::vector<uint16_t> dialects;
  for (int i = 0; i < 5; ++i) dialects.push_back(le16(n, 100 + 2 * i));
  EXPECT_EQ(dialects, (std::vector<uint16_t>{0x0202, 0x0210, 0x0300, 0x0302, 0x0311}));
  EXPECT_EQ(static_cast<uint8_t>(n[76]), 0x42);  // client GUID
  // The contexts, each 8-byte aligned: pre-authentication integrity with
  // SHA-512 and the salt, then the ciphers; nothing after them.
  const uint32_t contexts = le32(n, 92);
  ASSERT_EQ(le16(n, 96), 2);
  ASSERT_EQ(contexts % 8, 0u);
  ASSERT_LE(contexts + 8 + 38, n.size());
  EXPECT_EQ(le16(n, contexts), 1);
  EXPECT_EQ(le16(n, contexts + 2), 38);
  EXPECT_EQ(le16(n, contexts + 8), 1);    // one hash
  EXPECT_EQ(le16(n, contexts + 10), 32);  // salt length
  EXPECT_EQ(le16(n, contexts + 12), 1);   // SHA-512
  EXPECT_EQ(n.substr(contexts + 14, 32),
            std::string_view(reinterpret_cast<const char*>(salt.data()), 32));
  const size_t second = (contexts + 8 + 38 + 7) / 8 * 8;
  ASSERT_EQ(second + 8 + 6, n.size());
  EXPECT_EQ(le16(n, second), 2);
  EXPECT_EQ(le16(n, second + 8), 2);  // two ciphers

  const std::string setup = encodeSmbSessionSetup();
  ASSERT_EQ(smbFrameLength(setup), setup.size());
  const std::string_view s = std::string_view(setup).substr(4);
  EXPECT_EQ(le16(s, 12), 1);  // SESSION_SETUP
  EXPECT_EQ(le32(s, 24), 1u); // message id
  EXPECT_EQ(le16(s, 64), 25);
  const uint16_t at = le16(s, 76), len = le16(s, 78);
  ASSERT_EQ(at + len, s.size());
  const std::string_view token = s.substr(at, len);
  // GSS-API framing of SPNEGO, offering NTLMSSP only.
  EXPECT_EQ(token.substr(0, 1), "\x60");
  EXPECT_NE(token.find(std::string("\x06\x06\x2b\x06\x01\x05\x05\x02", 8)), std::string::npos);
  EXPECT_NE(token.find(std::string("\x06\x0a\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a", 12)),
            std::string::npos);
  // The NTLMSSP NEGOTIATE, last in the token: no domain, no workstation.
  const size_t ntlm = token.find(std::string("NTLMSSP\0", 8));
  ASSERT_NE(ntlm, std::string::npos);
  const std::string_view message = token.substr(ntlm);
  ASSERT_EQ(message.size(), 40u);
  EXPECT_EQ(le32(message, 8), 1u);
  EXPECT_EQ(le16(message, 16), 0);
  EXPECT_EQ(le16(message, 24), 0);
  EXPECT_NE(le32(message, 12) & 0x02000000u, 0u);  // asks for the VERSION
}

}  // namespace
}  // namespace lanvela
