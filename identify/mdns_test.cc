// The DNS messages of the mDNS probe and what their records tell.
//
// The fixtures are the replies of avahi-daemon 0.8 (Debian 12) at
// 10.77.0.2, host-name=lv-office-printer, IPv4 only, to legacy unicast
// queries (from an ephemeral port to 5353) of the form encodeDnsQuery makes:
//   mdns_reverse.bin       id 0x1234  PTR 2.0.77.10.in-addr.arpa
//   mdns_services.bin      id 0x1235  PTR _services._dns-sd._udp.local
//   mdns_ipp.bin           id 0x1236  PTR _ipp._tcp.local
//   mdns_ipp_srv_txt.bin   id 0x1237  SRV and TXT of
//                                     "Lanvela Office Printer._ipp._tcp.local"
//   mdns_device_info.bin   id 0x1238  PTR _device-info._tcp.local
// Its services: _ipp._tcp on 631 with TXT txtvers=1, rp=ipp/print,
// ty=Lanvela LaserWriter 4200dn, product=(Lanvela LaserWriter 4200),
// usb_MFG=Lanvela, usb_MDL=LaserWriter 4200dn, pdl=application/pdf,image/urf;
// _http._tcp and _pdl-datastream._tcp of the same name; _device-info._tcp
// "lv-office-printer" with model=LW4200.
#include "identify/mdns.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>

#include "base/files.h"
#include "platform/fixture_testing.h"

namespace lanvela {
namespace {

std::string u16(uint16_t v) {
  return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
}

// A name in wire form, uncompressed.
std::string wire(std::string_view dotted) {
  std::string out;
  while (!dotted.empty()) {
    const size_t dot = dotted.find('.');
    std::string_view label = dotted.substr(0, dot);
    out += static_cast<char>(label.size());
    out += label;
    dotted = dot == std::string_view::npos ? "" : dotted.substr(dot + 1);
  }
  return out + '\0';
}

std::string header(uint16_t id, uint16_t flags, uint16_t qd, uint16_t an,
                   uint16_t ns = 0, uint16_t ar = 0) {
  return u16(id) + u16(flags) + u16(qd) + u16(an) + u16(ns) + u16(ar);
}

// A record whose owner name is given in wire form (possibly a pointer).
std::string record(const std::string& owner, uint16_t type, const std::string& body,
                   uint16_t rrclass = 0x8001) {
  return owner + u16(type) + u16(rrclass) + hex("0000000a") +
         u16(static_cast<uint16_t>(body.size())) + body;
}

std::string txtBody(const std::vector<std::string>& strings) {
  std::string out;
  for (const std::string& s : strings) out += static_cast<char>(s.size()) + s;
  return out;
}

DnsRecord txt(std::string name, std::vector<std::string> strings) {
  DnsRecord r;
  r.name = std::move(name);
  r.type = kDnsTypeTxt;
  r.txt = std::move(strings);
  return r;
}

DnsRecord ptr(std::string name, std::string target) {
  DnsRecord r;
  r.name = std::move(name);
  r.type = kDnsTypePtr;
  r.target = std::move(target);
  return r;
}

DnsRecord srv(std::string name, std::string host, uint16_t port) {
  DnsRecord r;
  r.name = std::move(name);
  r.type = kDnsTypeSrv;
  r.target = std::move(host);
  r.port = port;
  return r;
}

std::vector<DnsRecord> decoded(const std::string& file, uint16_t id) {
  auto records = decodeDnsResponse(fixture(file), id);
  EXPECT_TRUE(records) << file;
  return records ? *records : std::vector<DnsRecord>();
}

const std::string kReverse = "2.0.77.10.in-addr.arpa";
const std::string kInstance = "Lanvela Office Printer._ipp._tcp.local";

TEST(DnsQuery, QuestionsInWireForm) {
  EXPECT_EQ(encodeDnsQuery(0x1234, {{kReverse, kDnsTypePtr}}),
            header(0x1234, 0, 1, 0) + wire(kReverse) + hex("000c 0001"));
  EXPECT_EQ(encodeDnsQuery(0xBEEF, {{kInstance, kDnsTypeSrv}, {kInstance, kDnsTypeTxt}}),
            header(0xBEEF, 0, 2, 0) + wire(kInstance) + hex("0021 0001") +
                wire(kInstance) + hex("0010 0001"));
  // An escaped dot is part of its label.
  EXPECT_EQ(encodeDnsQuery(1, {{"a\\.b\\\\c._device-info._tcp.local", kDnsTypeTxt}}),
            header(1, 0, 1, 0) + "\x05" "a.b\\c" + wire("_device-info._tcp.local") +
                hex("0010 0001"));
  const std::string label63(63, 'x');
  EXPECT_NE(encodeDnsQuery(1, {{label63 + ".local", kDnsTypePtr}}), "");
  // 255 bytes in wire form at most.
  const std::string longest = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'y');
  EXPECT_NE(encodeDnsQuery(1, {{longest, kDnsTypePtr}}), "");
  EXPECT_EQ(encodeDnsQuery(1, {{longest + "y", kDnsTypePtr}}), "");
}

TEST(DnsQuery, InvalidNamesAndQuestionCounts) {
  for (const std::string& bad :
       {std::string("a..local"), std::string(".local"), std::string("local."),
        std::string(64, 'x') + ".local", std::string("a\\"), std::string("x.")}) {
    EXPECT_EQ(encodeDnsQuery(1, {{"fine.local", kDnsTypePtr}, {bad, kDnsTypePtr}}), "") << bad;
  }
  EXPECT_EQ(encodeDnsQuery(1, {}), "");
  std::vector<DnsQuestion> many(16, DnsQuestion{"a.local", kDnsTypePtr});
  EXPECT_NE(encodeDnsQuery(1, many), "");
  many.push_back(many.front());
  EXPECT_EQ(encodeDnsQuery(1, many), "");
}

TEST(DnsResponse, AvahiReverseAnswer) {
  std::vector<DnsRecord> records = decoded("mdns_reverse.bin", 0x1234);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].name, kReverse);
  EXPECT_EQ(records[0].type, kDnsTypePtr);
  EXPECT_EQ(records[0].rrclass, 1);
  EXPECT_EQ(records[0].ttl, 10u);
  EXPECT_EQ(records[0].target, "lv-office-printer.local");
  // Only the answer to our own query.
  EXPECT_FALSE(decodeDnsResponse(fixture("mdns_reverse.bin"), 0x1235));
  // The fixture is the answer to exactly the query the encoder makes.
  const std::string query = encodeDnsQuery(0x1234, {{kReverse, kDnsTypePtr}});
  EXPECT_EQ(fixture("mdns_reverse.bin").substr(12, query.size() - 12), query.substr(12));
}

TEST(DnsResponse, AvahiInstanceWithItsRecordsAlongside) {
  std::vector<DnsRecord> records = decoded("mdns_ipp.bin", 0x1236);
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].type, kDnsTypePtr);
  EXPECT_EQ(records[0].target, kInstance);
  EXPECT_EQ(records[1].name, kInstance);
  EXPECT_EQ(records[1].type, kDnsTypeTxt);
  EXPECT_EQ(records[1].txt,
            (std::vector<std::string>{"txtvers=1", "rp=ipp/print",
                                      "ty=Lanvela LaserWriter 4200dn",
                                      "product=(Lanvela LaserWriter 4200)", "usb_MFG=Lanvela",
                                      "usb_MDL=LaserWriter 4200dn",
                                      "pdl=application/pdf,image/urf"}));
  EXPECT_EQ(records[2].type, kDnsTypeSrv);
  EXPECT_EQ(records[2].target, "lv-office-printer.local");
  EXPECT_EQ(records[2].port, 631);
  EXPECT_EQ(records[2].rrclass, 1);  // the cache-flush bit cleared
  EXPECT_EQ(records[4].type, kDnsTypeA);
  EXPECT_EQ(records[4].name, "lv-office-printer.local");
  EXPECT_EQ(mdnsInstancesOf(records, "_ipp._tcp"), std::vector<std::string>{kInstance});
  EXPECT_EQ(mdnsInstancesOf(records, "_http._tcp"), std::vector<std::string>{});

  std::vector<DnsRecord> asked = decoded("mdns_ipp_srv_txt.bin", 0x1237);
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(asked[0].type, kDnsTypeTxt);
  EXPECT_EQ(asked[0].txt, records[1].txt);
  EXPECT_EQ(asked[1].type, kDnsTypeSrv);
  EXPECT_EQ(asked[1].port, 631);
}

TEST(DnsResponse, AvahiDeviceTogether) {
  std::vector<DnsRecord> all;
  const std::pair<const char*, uint16_t> files[] = {
      {"mdns_reverse.bin", 0x1234}, {"mdns_services.bin", 0x1235},
      {"mdns_ipp.bin", 0x1236}, {"mdns_ipp_srv_txt.bin", 0x1237},
      {"mdns_device_info.bin", 0x1238}};
  for (const auto& [file, id] : files) {
    std::vector<DnsRecord> r = decoded(file, id);
    all.insert(all.end(), r.begin(), r.end());
  }
  const std::vector<std::string> types = {"_ipp._tcp", "_pdl-datastream._tcp", "_http._tcp",
                                          "_device-info._tcp"};
  EXPECT_EQ(mdnsServiceTypes(decoded("mdns_services.bin", 0x1235)), types);
  MdnsInfo info = mdnsInfoOf(all, kReverse);
  EXPECT_EQ(info.name, "lv-office-printer");
  EXPECT_EQ(info.services, types);
  EXPECT_EQ(info.maker, "Lanvela");
  EXPECT_EQ(info.model, "Lanvela LaserWriter 4200dn");
  EXPECT_FALSE(info.empty());

  // The device information alone: its model, and the host of its SRV record
  // for a name.
  MdnsInfo device = mdnsInfoOf(decoded("mdns_device_info.bin", 0x1238), kReverse);
  EXPECT_EQ(device.name, "lv-office-printer");
  EXPECT_EQ(device.model, "LW4200");
  EXPECT_EQ(device.maker, "");
  EXPECT_TRUE(MdnsInfo().empty());
}

TEST(MdnsInfoOf, ModelAndMakerOfTheTxtKeys) {
  const struct {
    const char* what;
    std::vector<std::vector<std::string>> txts;
    std::string maker, model;
  } cases[] = {
      {"ty first", {{"usb_MFG=HP", "usb_MDL=LaserJet M404", "ty=HP LaserJet Pro M404dn",
                     "product=(HP LaserJet)"}},
       "HP", "HP LaserJet Pro M404dn"},
      {"maker and model of USB", {{"usb_MFG=Brother", "usb_MDL=HL-L2350DW", "product=(x)"}},
       "Brother", "Brother HL-L2350DW"},
      {"a USB model already naming its maker", {{"usb_MFG=EPSON", "usb_MDL=Epson ET-2850"}},
       "EPSON", "Epson ET-2850"},
      {"a USB model without its maker", {{"usb_MDL=ET-2850"}}, "", "ET-2850"},
      {"product without its parentheses", {{"product=( Canon MF643C )", "md=x"}}, "",
       "Canon MF643C"},
      {"product without parentheses", {{"product=Canon MF643C"}}, "", "Canon MF643C"},
      {"md", {{"md=Chromecast Ultra", "model=y"}}, "", "Chromecast Ultra"},
      {"model", {{"model=MacBookPro18,3", "osxvers=21"}}, "", "MacBookPro18,3"},
      {"manufacturer", {{"manufacturer=Sonos", "model=Play:1"}}, "Sonos", "Play:1"},
      {"mfg", {{"mfg=Kyocera"}}, "Kyocera", ""},
      {"keys without case", {{"USB_mfg=Xerox", "TY=Xerox B210"}}, "Xerox", "Xerox B210"},
      {"empty values and entries without '=' pass", {{"ty=", "ty", "ty= ", "md=Real"}}, "",
       "Real"},
      {"the earlier record wins", {{"ty=First"}, {"ty=Second", "usb_MFG=Later"}}, "Later",
       "First"},
      {"a key in a later record still counts", {{"txtvers=1"}, {"md=Later"}}, "", "Later"},
      {"blanks trimmed", {{"ty=  Padded Model \t"}}, "", "Padded Model"},
      {"bytes not UTF-8 replaced", {{"ty=Bad\xff"}}, "", "Bad\xef\xbf\xbd"},
      {"nothing", {{"txtvers=1", "rp=ipp/print"}}, "", ""},
  };
  for (const auto& c : cases) {
    std::vector<DnsRecord> records;
    for (const auto& strings : c.txts) records.push_back(txt("x._ipp._tcp.local", strings));
    MdnsInfo info = mdnsInfoOf(records, kReverse);
    EXPECT_EQ(info.maker, c.maker) << c.what;
    EXPECT_EQ(info.model, c.model) << c.what;
  }
}

TEST(MdnsInfoOf, NameAndServices) {
  const struct {
    const char* what;
    std::vector<DnsRecord> records;
    std::string name;
    std::vector<std::string> services;
  } cases[] = {
      {"reverse answer first", {srv(kInstance, "other.local", 1), ptr(kReverse, "NAS.local")},
       "NAS", {}},
      {"reverse name without case", {ptr("2.0.77.10.IN-ADDR.ARPA", "nas.LOCAL")}, "nas", {}},
      {"PTR of another address ignored", {ptr("3.0.77.10.in-addr.arpa", "other.local")}, "", {}},
      {"SRV host without a reverse answer", {srv(kInstance, "printer-7.local", 631)},
       "printer-7", {}},
      {"escapes undone", {ptr(kReverse, "Kim\\.s Mac.local")}, "Kim.s Mac", {}},
      {"a name outside .local kept whole", {ptr(kReverse, "host.example")}, "host.example", {}},
      {"types each once, only local ones",
       {ptr("_services._dns-sd._udp.local", "_smb._tcp.local"),
        ptr("_services._dns-sd._udp.local", "_SMB._tcp.local"),
        ptr("_services._dns-sd._udp.local", "_http._tcp.example"),
        ptr("_Services._DNS-SD._udp.local", "_airplay._tcp.local"),
        ptr("_ipp._tcp.local", "x._ipp._tcp.local")},
       "", {"_smb._tcp", "_airplay._tcp"}},
  };
  for (const auto& c : cases) {
    MdnsInfo info = mdnsInfoOf(c.records, kReverse);
    EXPECT_EQ(info.name, c.name) << c.what;
    EXPECT_EQ(info.services, c.services) << c.what;
  }
}

TEST(MdnsTypesToAsk, TellingTypesFirstAtMostSix) {
  EXPECT_EQ(mdnsTypesToAsk({"_ssh._tcp", "_http._tcp", "_smb._tcp", "_ipps._tcp",
                            "_workstation._tcp", "_ipp._tcp", "_printer._tcp",
                            "_device-info._tcp"}),
            (std::vector<std::string>{"_ipp._tcp", "_ipps._tcp", "_printer._tcp",
                                      "_device-info._tcp", "_smb._tcp", "_http._tcp"}));
  EXPECT_EQ(mdnsTypesToAsk({"_ssh._tcp", "_sftp-ssh._tcp", "_GoogleCast._tcp"}),
            (std::vector<std::string>{"_GoogleCast._tcp", "_ssh._tcp", "_sftp-ssh._tcp"}));
  EXPECT_EQ(mdnsTypesToAsk({}), std::vector<std::string>{});
}

TEST(MdnsInstancesOf, OneLabelUnderTheType) {
  const std::vector<DnsRecord> records = {
      ptr("_ipp._tcp.local", "A._ipp._tcp.local"),
      ptr("_IPP._tcp.local", "B\\.2._ipp._tcp.local"),
      ptr("_ipp._tcp.local", "a._IPP._tcp.local"),  // the same as A
      ptr("_ipp._tcp.local", "elsewhere.local"),
      ptr("_ipp._tcp.local", "two.labels._ipp._tcp.local"),
      ptr("_ipps._tcp.local", "C._ipps._tcp.local"),
      srv("_ipp._tcp.local", "D._ipp._tcp.local", 1)};
  EXPECT_EQ(mdnsInstancesOf(records, "_ipp._tcp"),
            (std::vector<std::string>{"A._ipp._tcp.local", "B\\.2._ipp._tcp.local"}));
}

TEST(DnsReverseName, DottedIpv4Only) {
  EXPECT_EQ(dnsReverseName("10.77.0.2"), "2.0.77.10.in-addr.arpa");
  EXPECT_EQ(dnsReverseName("192.168.100.255"), "255.100.168.192.in-addr.arpa");
  for (const char* bad : {"", "10.77.0", "10.77.0.2.1", "10.77.0.256", "10..0.2", "a.b.c.d",
                          "10.77.0.2 ", "10.77.0.-1", "::1", "10.77.0.0002"}) {
    EXPECT_EQ(dnsReverseName(bad), "") << bad;
  }
}

TEST(DnsResponse, CompressionPointersBackOnly) {
  // The question's name at offset 12; the answer names it by a pointer.
  const std::string question = wire("x.local") + hex("000c 0001");
  const std::string ok = header(7, 0x8400, 1, 1) + question +
                         record(hex("c00c"), kDnsTypePtr, hex("01 79 c00e"));
  auto good = decodeDnsResponse(ok, 7);
  ASSERT_TRUE(good);
  ASSERT_EQ(good->size(), 1u);
  EXPECT_EQ((*good)[0].name, "x.local");
  EXPECT_EQ((*good)[0].target, "y.local");

  // Offsets: header 12, question name 12..20, type and class 21..24,
  // the answer's name at 25.
  const struct {
    const char* what;
    std::string packet;
  } cases[] = {
      {"a pointer to itself",
       header(7, 0x8400, 1, 1) + question + record(hex("c019"), kDnsTypePtr, hex("c00c"))},
      {"a pointer forward",
       header(7, 0x8400, 1, 1) + question + record(hex("c01b"), kDnsTypePtr, hex("c00c"))},
      {"a pointer past the end",
       header(7, 0x8400, 1, 1) + question + record(hex("c0ff"), kDnsTypePtr, hex("c00c"))},
      {"a pointer cut short", header(7, 0x8400, 0, 0) + hex("c0")},
      // The question's name continues at the answer's, which continues at
      // the question's.
      {"a loop between two names",
       header(7, 0x8400, 1, 1) + hex("01 61 c014") + hex("000c 0001") +
           record(hex("01 62 c00c"), kDnsTypePtr, hex("c00c"))},
      {"a body name pointing into itself",
       header(7, 0x8400, 1, 1) + question + record(hex("c00c"), kDnsTypePtr, hex("01 79 c025"))},
      {"an extended label type",
       header(7, 0x8400, 1, 1) + question + record(hex("c00c"), kDnsTypePtr, hex("41 79 00"))},
      {"a label reaching past the end", header(7, 0x8400, 1, 0) + hex("05 6162")},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(decodeDnsResponse(c.packet, 7)) << c.what;
  }
}

TEST(DnsResponse, NamesOverTheLimitThroughPointers) {
  // Each name adds a 62-byte label in front of the one before it: the
  // fourth takes 259 bytes in wire form.
  const std::string label = std::string(1, '\x3e') + std::string(62, 'n');
  const std::string question = wire("local") + hex("000c 0001");
  auto packetOf = [&](int levels) {
    size_t at = 12 + question.size();
    size_t previous = 12;
    std::string records;
    for (int i = 0; i < levels; ++i) {
      const std::string owner = label + "\xc0" + static_cast<char>(previous);
      records += record(owner, 1, hex("0a4d0002"));
      previous = at;
      at += owner.size() + 10 + 4;
    }
    return header(9, 0x8400, 1, static_cast<uint16_t>(levels)) + question + records;
  };
  auto three = decodeDnsResponse(packetOf(3), 9);
  ASSERT_TRUE(three);
  EXPECT_EQ((*three)[2].name.size(), 3 * 63 + 5u);
  EXPECT_FALSE(decodeDnsResponse(packetOf(4), 9));
}

TEST(DnsResponse, MalformedOrForeignMessagesFail) {
  const std::string question = wire("x.local") + hex("000c 0001");
  const std::string answer = record(hex("c00c"), kDnsTypeTxt, txtBody({"ty=A"}));
  const struct {
    const char* what;
    std::string packet;
  } cases[] = {
      {"a query, not a response", header(7, 0x0000, 1, 1) + question + answer},
      {"another opcode", header(7, 0x8800, 1, 1) + question + answer},
      {"more answers than the bytes hold", header(7, 0x8400, 1, 0xFFFF) + question + answer},
      {"more questions than the bytes hold", header(7, 0x8400, 0xFFFF, 0) + question},
      {"additional records counted but missing",
       header(7, 0x8400, 1, 1, 0, 1) + question + answer},
      {"a byte after the message", header(7, 0x8400, 1, 1) + question + answer + hex("00")},
      {"a TXT string past its body",
       header(7, 0x8400, 1, 1) + question + record(hex("c00c"), kDnsTypeTxt, hex("05 6162"))},
      {"a PTR body longer than its name",
       header(7, 0x8400, 1, 1) + question + record(hex("c00c"), kDnsTypePtr, hex("c00c 00"))},
      {"a PTR name past its body",
       header(7, 0x8400, 1, 1) + question +
           record(hex("c00c"), kDnsTypePtr, hex("01")) + hex("79 00")},
      {"an SRV body too short",
       header(7, 0x8400, 1, 1) + question + record(hex("c00c"), kDnsTypeSrv, hex("0000 0000"))},
      {"a body length past the message",
       header(7, 0x8400, 1, 1) + question + hex("c00c 0001 0001 0000000a 0010 0a4d")},
      {"a header cut short", hex("0007 8400 0000 0000 00")},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(decodeDnsResponse(c.packet, 7)) << c.what;
  }
  // An error code: a response, with nothing in it.
  auto refused = decodeDnsResponse(header(7, 0x8403, 1, 1) + question + answer, 7);
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->empty());
  // A lone zero byte is the empty TXT record; unknown types are passed over.
  auto odd = decodeDnsResponse(header(7, 0x8400, 1, 2) + question +
                                   record(hex("c00c"), kDnsTypeTxt, hex("00")) +
                                   record(hex("c00c"), 99, hex("ffffff")),
                               7);
  ASSERT_TRUE(odd);
  ASSERT_EQ(odd->size(), 2u);
  EXPECT_TRUE((*odd)[0].txt.empty());
  EXPECT_EQ((*odd)[1].type, 99);

  for (const char* file : {"mdns_reverse.bin", "mdns_ipp.bin", "mdns_ipp_srv_txt.bin"}) {
    const std::string whole = fixture(file);
    for (size_t n = 0; n < whole.size(); ++n) {
      EXPECT_FALSE(decodeDnsResponse(whole.substr(0, n), static_cast<uint16_t>(
                                                            uint8_t(whole[0]) << 8 |
                                                            uint8_t(whole[1]))))
          << file << " cut at " << n;
    }
  }
}

}  // namespace
}  // namespace lanvela
