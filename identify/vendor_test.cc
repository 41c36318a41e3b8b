#include "identify/vendor.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "identify/classify.h"

namespace lanvela {
namespace {

// gzip of text, by zlib, independent of the code under test.
std::string gzipOf(const std::string& text) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&zs, text.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::string gunzipOf(std::string_view gz) {
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, 16 + MAX_WBITS), Z_OK);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  zs.avail_in = static_cast<uInt>(gz.size());
  std::string out;
  char buf[4096];
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
  }
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(zs.avail_in, 0u) << "bytes after the stream";
  inflateEnd(&zs);
  return out;
}

std::string fileText(const char* path) {
  std::ifstream f(path, std::ios::binary);
  EXPECT_TRUE(f) << path;
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Prefix to short name, from the text of vendor data.
std::map<std::string, std::string> rowsOf(const std::string& text) {
  std::map<std::string, std::string> rows;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    size_t tab = line.find('\t');
    if (tab != std::string::npos) rows[line.substr(0, tab)] = line.substr(tab + 1);
    pos = nl + 1;
  }
  return rows;
}

size_t utf8Length(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

class VendorTest : public ::testing::Test {
 protected:
  void SetUp() override { loadOUI(); }
};

TEST_F(VendorTest, LookupRules) {
  struct Case {
    const char* mac;
    const char* want;
  };
  const Case cases[] = {
      {"", "-"},
      {"-", "-"},
      {"00-11-32-AB-CD-EF", "Synology"},
      {"00-11-32-ab-cd-ef", "Synology"},
      {"001132", "Synology"},
      {"00-11-32", "Synology"},
      {"02-11-32-AB-CD-EF", "(랜덤MAC)"},
      {"DA-A1-19-00-00-01", "(랜덤MAC)"},
      {"3E-00-00-00-00-00", "(랜덤MAC)"},
      {"da-a1-19-00-00-01", "(랜덤MAC)"},
      {"01-00-5E-00-00-01", "-"},  // multicast bit only: looked up
      {"00:11:32:AB:CD:EF", "-"},  // colons stay in the key
      {"00-11-3", "-"},
      {"ZZ-11-32-AB-CD-EF", "-"},
      {"FC-FF-AB-00-00-01", "-"},  // well formed, not registered
      {"0C-00-00-00-00-01", "-"},
      {"-0-0-1-1-3-2-", "Synology"},
      {"00113", "-"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vendorOf(c.mac), c.want) << c.mac;
  }
}

TEST_F(VendorTest, RowsOfTheRegistry) {
  struct Case {
    const char* mac;
    const char* want;
  };
  const Case cases[] = {
      {"00-11-32-00-00-01", "Synology"},
      {"00-08-9F-00-00-01", "EFM Networks"},
      {"00-02-78-00-00-01", "Samsung Electro Mechanics"},
      {"00-01-E6-00-00-01", "Hewlett Packard"},
      {"00-26-AB-00-00-01", "Seiko Epson"},
      {"00-E0-4C-00-00-01", "Realtek Semiconductor"},
      {"F0-D5-BF-00-00-01", "Intel Corporate"},
      {"3C-2A-F4-00-00-01", "Brother Industries"},
      {"9C-30-5B-00-00-01", "Hon Hai Precision Ind."},
      {"04-0E-3C-00-00-01", "HP Inc"},
      {"60-8B-0E-00-00-01", "Apple"},
      {"24-79-F3-00-00-01", "Guangdong Oppo Mobile Telecommun"},  // cut at 32
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vendorOf(c.mac), c.want) << c.mac;
  }
  // The six-digit prefixes of the pinned oui-data 2.1.9.
  EXPECT_GE(vendorCount(), 40010u);
}

// Prefixes assigned after Debian's copy of the registry (2022-08), and
// prefixes the registry has renamed since.
TEST_F(VendorTest, RecentAndRenamedPrefixes) {
  struct Case {
    const char* prefix;
    const char* name;
    std::string_view kind;
  };
  const Case cases[] = {
      {"FCA5C8", "Apple", kKindMac},
      {"FC936B", "Samsung Electronics", kKindMobileGuess},
      {"FC915D", "Google", kKindMobileGuess},
      {"FCA9F5", "Xiaomi Communications", kKindMobileGuess},
      {"FCABD0", "vivo Mobile Communication", kKindOther},
      {"EC5382", "Honor Device", kKindOther},
      {"ECA971", "Hangzhou Hikvision Digital Techn", kKindCCTVGuess},
      {"E02EFE", "Zhejiang Dahua Technology", kKindCCTVGuess},
      {"44B423", "Hanwha Vision Vietnam", kKindCCTVGuess},
      {"DCC2C9", "Canon", kKindPrinterGuess},
      {"B07C8E", "Brother Industries", kKindPrinterGuess},
      {"B0386C", "EFM Networks", kKindNetGuess},
      {"F8CE21", "TP-Link Technologies", kKindNetGuess},
      {"FCB3AA", "Intel Corporate", kKindPCGuess},
      {"F86DCC", "Wistron Neweb", kKindPCGuess},        // WNC Corporation
      {"14EBB6", "TP-Link Systems", kKindNetGuess},      // was TP-Link Corporation
      {"001E46", "Commscope", kKindOther},               // was ARRIS Group
      {"209CB4", "Aruba", kKindNetGuess},                // now Hewlett Packard Enterprise
      {"304F75", "Dasan Zhone Solutions", kKindNetGuess},  // now Zhone Technologies
      {"105F02", "Ruijie Networks", kKindNetGuess},      // was Private
      {"7C8AC0", "EVBox", kKindOther},                   // no longer listed: kept from Debian's copy
  };
  for (const auto& c : cases) {
    std::string vendor = vendorOf(c.prefix);
    EXPECT_EQ(vendor, c.name) << c.prefix;
    EXPECT_EQ(classify({}, vendor, false), c.kind) << c.prefix << " " << vendor;
  }
}

// The data built from Debian's copy alone is what the tool carried before:
// every prefix stays, and every vendor-based kind that its names gave stays
// but for the registry renames listed.
TEST(VendorData, KeepsWhatDebiansCopyGave) {
  // Renames that end a match which was never a maker word.
  const std::set<std::string> lost = {
      "0002DC",  // Fujitsu General, now GENERAL Inc.: air conditioners, not "Fuji"
      "645563",  // Intelight, now Q-Free America
      "8C5F48",  // Continental Intelligent Transportation, now Aumovio Systems
      "98A942",  // Guangzhou Tozed Kangwei Intelligent, now Tozed Kangwei Tech
      "BCD767",  // BAE Systems Applied Intelligence, now BAE Systems
  };
  const auto before = rowsOf(gunzipOf(fileText(LANVELA_VENDOR_DEBIAN_GZ)));
  const auto now = rowsOf(gunzipOf(vendorData()));
  ASSERT_GT(before.size(), 30000u);
  std::set<std::string> changed;
  for (const auto& [prefix, name] : before) {
    auto it = now.find(prefix);
    ASSERT_NE(it, now.end()) << prefix << " " << name;
    std::string was = classify({}, name, false);
    if (was != kKindOther && classify({}, it->second, false) != was) {
      changed.insert(prefix);
      EXPECT_TRUE(lost.count(prefix)) << prefix << ": " << name << " -> " << it->second;
    }
  }
  EXPECT_EQ(changed, lost);
}

// The kind each maker's registry rows lead to, through the real table.
TEST_F(VendorTest, RealPrefixesClassify) {
  struct Case {
    const char* prefix;
    std::string_view kind;
  };
  const Case cases[] = {
      {"001132", kKindNASGuess},      // Synology
      {"040E3C", kKindPrinterGuess},  // HP Inc.
      {"0001E6", kKindPrinterGuess},  // Hewlett Packard
      {"4CAEA3", kKindPrinterGuess},  // Hewlett Packard Enterprise
      {"0026AB", kKindPrinterGuess},  // Seiko Epson
      {"3C2AF4", kKindPrinterGuess},  // Brother Industries
      {"008077", kKindPrinterGuess},  // Brother industries
      {"84BA3B", kKindPrinterGuess},  // CANON INC.
      {"D4F0C9", kKindPrinterGuess},  // KYOCERA Document Solutions
      {"6C7660", kKindPrinterGuess},  // KYOCERA CORPORATION
      {"001821", kKindPrinterGuess},  // SINDORICOH
      {"583879", kKindPrinterGuess},  // RICOH COMPANY, LTD.
      {"0050AA", kKindPrinterGuess},  // KONICA MINOLTA HOLDINGS, INC.
      {"9C934E", kKindPrinterGuess},  // Xerox
      {"0021B7", kKindPrinterGuess},  // LEXMARK INTERNATIONAL
      {"ACC51B", kKindPrinterGuess},  // Zhuhai Pantum Electronics
      {"88B436", kKindPrinterGuess},  // FUJIFILM Corporation
      {"68847E", kKindPrinterGuess},  // FUJITSU LIMITED
      {"4447CC", kKindCCTVGuess},     // Hangzhou Hikvision
      {"08EDED", kKindCCTVGuess},     // Zhejiang Dahua
      {"E43022", kKindCCTVGuess},     // Hanwha Techwin
      {"000918", kKindCCTVGuess},     // SAMSUNG TECHWIN
      {"0002D1", kKindCCTVGuess},     // Vivotek
      {"00408C", kKindCCTVGuess},     // AXIS COMMUNICATIONS
      {"00089F", kKindNetGuess},      // EFM Networks (ipTIME)
      {"64E599", kKindNetGuess},      // EFM Networks
      {"D03745", kKindNetGuess},      // TP-LINK TECHNOLOGIES
      {"003192", kKindNetGuess},      // TP-Link Corporation
      {"3894ED", kKindNetGuess},      // NETGEAR
      {"049226", kKindNetGuess},      // ASUSTek COMPUTER
      {"00040F", kKindNetGuess},      // Asus Network Technologies
      {"F4BD9E", kKindNetGuess},      // Cisco Systems
      {"7483C2", kKindNetGuess},      // Ubiquiti Networks
      {"B869F4", kKindNetGuess},      // Routerboard.com (MikroTik)
      {"0023F8", kKindNetGuess},      // Zyxel Communications
      {"883A30", kKindNetGuess},      // Aruba, a Hewlett Packard Enterprise Company
      {"94F7AD", kKindNetGuess},      // Juniper Networks
      {"10823D", kKindNetGuess},      // Ruijie Networks
      {"18D071", kKindNetGuess},      // DASAN CO., LTD.
      {"608B0E", kKindMac},           // Apple
      {"842519", kKindMobileGuess},   // Samsung Electronics
      {"0023C2", kKindMobileGuess},   // SAMSUNG Electronics. Co. LTD
      {"00E064", kKindMobileGuess},   // SAMSUNG ELECTRONICS
      {"000278", kKindMobileGuess},   // SAMSUNG ELECTRO MECHANICS
      {"201742", kKindMobileGuess},   // LG Electronics
      {"D84FB8", kKindMobileGuess},   // LG ELECTRONICS
      {"CC8826", kKindMobileGuess},   // LG Innotek
      {"A44519", kKindMobileGuess},   // Xiaomi Communications
      {"04CF8C", kKindMobileGuess},   // XIAOMI Electronics
      {"64F81C", kKindMobileGuess},   // Huawei Technologies
      {"30FBB8", kKindMobileGuess},   // HUAWEI TECHNOLOGIES
      {"58CB52", kKindMobileGuess},   // Google
      {"001A80", kKindMobileGuess},   // Sony
      {"5C17CF", kKindMobileGuess},   // OnePlus
      {"F0D5BF", kKindPCGuess},       // Intel Corporate
      {"000CF1", kKindPCGuess},       // Intel Corporation
      {"00E04C", kKindPCGuess},       // REALTEK SEMICONDUCTOR
      {"98E743", kKindPCGuess},       // Dell Inc.
      {"A03299", kKindPCGuess},       // Lenovo (Beijing)
      {"48C35A", kKindPCGuess},       // LENOVO(BEIJING)
      {"9C305B", kKindPCGuess},       // Hon Hai Precision Ind. Co.,Ltd.
      {"9857D3", kKindPCGuess},       // HON HAI-CCPBG PRECISION IND.
      {"70BC10", kKindPCGuess},       // Microsoft Corporation
      {"0050F2", kKindPCGuess},       // MICROSOFT CORP.
      {"001C14", kKindPCGuess},       // VMware
      {"408D5C", kKindPCGuess},       // GIGA-BYTE TECHNOLOGY
      {"002421", kKindPCGuess},       // MICRO-STAR INT'L
      {"7085C2", kKindPCGuess},       // ASRock
      {"30D16B", kKindPCGuess},       // Liteon Technology
      {"5CFF35", kKindPCGuess},       // Wistron
      {"D45DDF", kKindPCGuess},       // PEGATRON
      {"086083", kKindOther},         // zte corporation
  };
  for (const auto& c : cases) {
    std::string vendor = vendorOf(c.prefix);
    EXPECT_EQ(classify({}, vendor, false), c.kind) << c.prefix << " " << vendor;
  }
}

TEST(VendorData, EmbeddedIsTheDataFile) {
  EXPECT_EQ(vendorData(), fileText(LANVELA_VENDOR_GZ));
}

TEST(VendorData, WellFormed) {
  std::string_view gz = vendorData();
  ASSERT_GE(gz.size(), 10u);
  // Reproducible header: no file name, mtime 0.
  EXPECT_EQ(static_cast<unsigned char>(gz[3]), 0u) << "header flags";
  EXPECT_EQ(gz.substr(4, 4), std::string_view("\0\0\0\0", 4)) << "mtime";

  std::string text = gunzipOf(gz);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string::npos);
  std::string previous;
  size_t lines = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    ++lines;
    ASSERT_GE(line.size(), 8u) << line;
    std::string key = line.substr(0, 6);
    std::string name = line.substr(7);
    ASSERT_EQ(line[6], '\t') << line;
    for (char c : key) {
      ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << line;
    }
    ASSERT_GT(key, previous) << "sorted, unique";
    previous = key;
    ASSERT_LE(utf8Length(name), 32u) << line;
    ASSERT_EQ(name.find('\t'), std::string::npos) << line;
    ASSERT_NE(name.front(), ' ') << line;
    ASSERT_NE(name.back(), ' ') << line;
  }
  loadOUI();
  EXPECT_EQ(vendorCount(), lines);
}

TEST(VendorLoad, DamagedStreamLeavesTableEmpty) {
  const std::string good = gzipOf("001132\tSynology\n0011AA\tOther");
  ASSERT_TRUE(loadOUIFrom(good));
  EXPECT_EQ(vendorCount(), 2u);

  std::string badHeader = good;
  badHeader[0] = 'x';
  std::string badBody = good;
  badBody[good.size() / 2] ^= 0x55;
  std::string badCrc = good;
  badCrc[good.size() - 6] ^= 0x01;
  const std::string cases[] = {
      "",
      badHeader,
      good.substr(0, good.size() - 4),  // truncated trailer
      good.substr(0, 14),               // truncated body
      badBody,
      badCrc,
      good + "trailing garbage",
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_FALSE(loadOUIFrom(cases[i])) << i;
    EXPECT_EQ(vendorCount(), 0u) << i;
    EXPECT_EQ(vendorOf("00-11-32-AB-CD-EF"), "-") << i;
    EXPECT_EQ(vendorOf("02-00-00-00-00-00"), "(랜덤MAC)") << i;
  }
  loadOUI();
  EXPECT_EQ(vendorOf("00-11-32-AB-CD-EF"), "Synology");
}

TEST(VendorLoad, LineRules) {
  const std::string text =
      "001132\tFirst\n"
      "no tab here\n"
      "\tEmpty key\n"
      "\n"
      "0011AA\tCarriage\r\r\n"
      "0011BB\t Kept blanks \n"
      "8cdef0\tLower key\n"
      "0011CC\tTab\tinside\n"
      "001132\tSecond\n"
      "0011DD\t";
  ASSERT_TRUE(loadOUIFrom(gzipOf(text)));
  EXPECT_EQ(vendorCount(), 6u);
  EXPECT_EQ(vendorOf("00-11-32-00-00-00"), "Second");  // a later line replaces
  EXPECT_EQ(vendorOf("00-11-AA-00-00-00"), "Carriage");
  EXPECT_EQ(vendorOf("00-11-BB-00-00-00"), " Kept blanks ");
  EXPECT_EQ(vendorOf("00-11-CC-00-00-00"), "Tab\tinside");
  EXPECT_EQ(vendorOf("00-11-DD-00-00-00"), "");
  EXPECT_EQ(vendorOf("8C-DE-F0-00-00-00"), "-");  // keys are taken as they are
  loadOUI();
}

TEST(VendorLoad, ConcatenatedMembers) {
  ASSERT_TRUE(loadOUIFrom(gzipOf("001132\tA\n") + gzipOf("0011AA\tB")));
  EXPECT_EQ(vendorOf("00-11-AA-00-00-00"), "B");
  EXPECT_EQ(vendorOf("00-11-32-00-00-00"), "A");
  loadOUI();
}

}  // namespace
}  // namespace lanvela
