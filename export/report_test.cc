#include "export/report.h"
#include "platform/fixture_testing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <utility>

#include "base/version.h"

namespace lanvela {
namespace {

// A fixture file; @VERSION@ and @DATE@ stand for the build's version and
// date.
std::string reportFixture(const std::string& name) {
  std::string text = fixture(name);
  for (auto [mark, value] : {std::pair{std::string_view("@VERSION@"), productVersion()},
                             std::pair{std::string_view("@DATE@"), buildDate()}}) {
    for (size_t at; (at = text.find(mark)) != std::string::npos;)
      text.replace(at, mark.size(), value);
  }
  return text;
}

Row row(std::string ip, std::string mac, std::string vendor, std::string kind,
        std::string os, std::string open, std::string warn, std::string host,
        std::string stat, std::string note, std::string change, std::string model = "") {
  Row r;
  r.IP = std::move(ip);
  r.MAC = std::move(mac);
  r.Vendor = std::move(vendor);
  r.Kind = std::move(kind);
  r.OS = std::move(os);
  r.Open = std::move(open);
  r.Warn = std::move(warn);
  r.Host = std::move(host);
  r.Stat = std::move(stat);
  r.Note = std::move(note);
  r.Change = std::move(change);
  r.Model = std::move(model);
  return r;
}

Row labelled(Row r, std::string label, std::string floor, std::string place) {
  r.Label = std::move(label);
  r.Floor = std::move(floor);
  r.Place = std::move(place);
  return r;
}

// A risky row, noted rows (one with a blank host), a host longer than the
// column, values with a comma, a quote and line ends, blanks around a host;
// labelled rows, one with a label that needs quoting, one with a label
// alone.
std::vector<Row> surveyRows() {
  return {
      row("192.168.10.1", "00-1A-2B-3C-4D-5E", "ipTIME", "공유기/네트워크",
          "Linux/기기", "80(HTTP) 443(HTTPS)", "", "-", "응답", "게이트웨이", ""),
      labelled(row("192.168.10.7", "3C-52-82-11-22-33", "Samsung", "PC(원격데스크톱)",
                   "Windows", "139(NetBIOS) 445(SMB) 3389(RDP)", "RDP(3389)", "원무과-PC",
                   "응답", "", "신규"),
               "원무과 PC", "1층", "원무과 옆"),
      row("192.168.10.9", "-", "-", "기타", "-", "21(FTP) 23(Telnet)",
          "FTP(21),Telnet(23)", "-", "응답", "", ""),
      labelled(row("192.168.10.23", "00-80-91-AA-BB-CC", "KYOCERA ECOSYS M2040dn Ver. (SNMP)",
                   "프린터(SNMP)", "Linux/기기", "80(HTTP) 9100(RAW-Print)", "",
                   "lobby-printer-2nd-floor", "응답", "", "MAC변경", "KYOCERA ECOSYS M2040dn"),
               "2층 복합기, 컬러", "2층", "복도 \"끝\""),
      row("192.168.10.50", "00-11-32-0A-0B-0C", "Synology, \"DS\" (웹)", "NAS",
          "Linux/기기", "80(HTTP)\r\n5000(DSM)", "", "a\"b,c", "응답", "", "",
          "Synology \"DS920+\", 4-bay"),
      row("192.168.10.51", "52-54-00-12-34-56", "(랜덤MAC)", "기타", "-", "-", "",
          "two\nlines", "ARP만", "", ""),
      labelled(row("192.168.10.100", "D8-BB-C1-01-02-03", "-", "PC", "Windows", "445(SMB)",
                   "", " ", "응답", "이 PC", ""),
               "접수 PC", "", ""),
      row("192.168.10.120", "00-1B-21-77-88-99", "Intel", "PC", "Windows",
          "135(RPC)", "", " front desk ", "응답", "", ""),
  };
}

PCInfo surveyHeader() {
  PCInfo pc;
  pc.Site = "테스트병원";
  pc.Time = "2025-03-14 09:05:07";
  pc.Host = "FIELD-PC";
  pc.User = "OFFICE\\kim";
  pc.OS = "Microsoft Windows 10 Pro";
  pc.IP = "192.168.10.100";
  pc.Prefix = 24;
  pc.Gateway = "192.168.10.1";
  pc.Adapter = "이더넷";
  pc.PublicIP = "203.0.113.7";
  pc.Rng = "192.168.10.1 ~ 192.168.10.254";
  pc.Base = "192.168.10";
  // Not part of the summary.
  pc.HasPrev = true;
  pc.PrevTime = "2025-02-11 14:30";
  pc.NewN = 1;
  pc.ChgN = 1;
  pc.GoneN = 1;
  pc.Gone = {"192.168.10.8 CCTV"};
  pc.Anomaly = {"이상 징후"};
  return pc;
}

// The header of a scan that could not run.
PCInfo emptyHeader() {
  PCInfo pc;
  pc.Site = "미지정";
  pc.Time = "2025-03-14 09:05:07";
  pc.Host = "FIELD-PC";
  pc.User = "\\";
  pc.OS = "Windows";
  return pc;
}

TEST(Report, SurveyMatchesFixtures) {
  EXPECT_EQ(buildCSV(surveyRows()), reportFixture("survey.csv"));
  EXPECT_EQ(buildTXT(surveyRows(), surveyHeader()), reportFixture("survey.txt"));
}

TEST(Report, EmptySurveyMatchesFixtures) {
  EXPECT_EQ(buildCSV({}), reportFixture("empty.csv"));
  EXPECT_EQ(buildTXT({}, emptyHeader()), reportFixture("empty.txt"));
}

TEST(Report, RiskySectionOnlyWithARiskyRow) {
  std::vector<Row> rows = surveyRows();
  std::erase_if(rows, [](const Row& r) { return !r.Warn.empty(); });
  std::string txt = buildTXT(rows, surveyHeader());
  EXPECT_EQ(txt.find("[보안주의]"), std::string::npos);
  EXPECT_NE(txt.find("발견 장비: 6 대\r\n-------------------------------------\r\nIP "),
            std::string::npos);
}

TEST(Report, CsvField) {
  struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"  spaced  ", "  spaced  "},
      {"원무과", "원무과"},
      {"a,b", "\"a,b\""},
      {"a\"b,c", "\"a\"\"b,c\""},
      {"\"", "\"\"\"\""},
      {"line\nend", "\"line\nend\""},
      {"cr\rhere", "\"cr\rhere\""},
      {"tab\there;x", "tab\there;x"},
  };
  for (const auto& c : cases) EXPECT_EQ(csvField(c.in), c.out) << c.in;
  EXPECT_EQ(csvField("a\"b,c").size(), 8u);
}

// A name a device chose is never a formula in a spreadsheet (CWE-1236);
// the program's own fields and the placeholder are written as they are.
TEST(Report, DeviceTextIsNeverAFormula) {
  struct {
    std::string in, out;
  } cases[] = {
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"-2+3+cmd|' /C calc'!A0", "'-2+3+cmd|' /C calc'!A0"},
      {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
      {"+82-2-123", "'+82-2-123"},
      {"\tTAB", "'\tTAB"},
      {"\rCR", "\"'\rCR\""},
      {"-", "-"},
      {"", ""},
      {"HP LaserJet", "HP LaserJet"},
      {"a=b", "a=b"},
  };
  for (const auto& c : cases) EXPECT_EQ(csvText(c.in), c.out) << c.in;

  Row r;
  r.IP = "10.0.0.5";
  r.Host = "=cmd|' /C calc'!A0";
  r.Vendor = "@SUM(1)";
  r.Model = "-1+1";
  r.Kind = "기타";
  r.OS = "-";
  r.Open = "-";
  r.MAC = "-";
  r.Stat = "ARP만";
  r.Floor = "-1층";  // what the technician typed stays as typed
  const std::string csv = buildCSV({r});
  EXPECT_NE(csv.find("\r\n10.0.0.5,'=cmd|' /C calc'!A0,'@SUM(1),기타,-,-,,-,ARP만,,,'-1+1,,-1층,\r\n"),
            std::string::npos)
      << csv;
}

TEST(Report, PaddingCountsCodePoints) {
  EXPECT_EQ(padRight("IP", 5), "IP   ");
  EXPECT_EQ(padRight("호스트명", 6), "호스트명  ");
  EXPECT_EQ(padRight("toolongvalue", 4), "toolongvalue");
  EXPECT_EQ(padRight("", 2), "  ");
  // A stray byte counts as one.
  EXPECT_EQ(padRight("\xff" "a", 3), "\xff" "a ");
}


}  // namespace
}  // namespace lanvela
