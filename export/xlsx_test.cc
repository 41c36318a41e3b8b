#include "export/xlsx.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>

#include "export/zip_testing.h"
#include "base/files.h"
#include "platform/process.h"

namespace lanvela {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDecl = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

struct Part {
  std::string name;
  std::string text;
};

// The inflated parts in order; the workbook's entries carry no flags.
std::vector<Part> readArchive(const std::string& zip) {
  std::vector<Part> parts;
  for (auto& e : ziptesting::readZip(zip)) {
    EXPECT_EQ(e.flags, 0u) << e.name << " flags";
    parts.push_back({e.name, std::move(e.data)});
  }
  return parts;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

Row row(std::string ip, std::string kind, std::string note, std::string host,
        std::string vendor, std::string mac) {
  Row r;
  r.IP = std::move(ip);
  r.Kind = std::move(kind);
  r.Note = std::move(note);
  r.Host = std::move(host);
  r.Vendor = std::move(vendor);
  r.MAC = std::move(mac);
  return r;
}

Row labelled(Row r, std::string label, std::string floor, std::string place) {
  r.Label = std::move(label);
  r.Floor = std::move(floor);
  r.Place = std::move(place);
  return r;
}

// The survey that xlsx_check.py expects in its "fixture" mode.
std::vector<Row> fixtureRows() {
  return {
      row("10.20.30.1", "공유기/게이트웨이", "게이트웨이", "gw", "ipTIME", "00-11-22-33-44-55"),
      row("10.20.30.5", "PC/윈도우", "", "", "-", "-"),
      row("10.20.30.7", "기타", "", "old", "-", "-"),
      labelled(row("10.20.30.9", "기타", "", "old", "-", "-"), "replaced", "9층", "x"),
      row("10.20.31.4", "outside the base", "", "x", "x", "x"),
      row("10.20.30.x", "no number", "", "x", "x", "x"),
      row("10.20.30.4.1", "five pieces", "", "x", "x", "x"),
      row("10.20.30.", "empty number", "", "x", "x", "x"),
      row("10.20.30.4 ", "trailing blank", "", "x", "x", "x"),
      row("010.20.30.4", "base spelt otherwise", "", "x", "x", "x"),
      row("10.20.30.99999999999999999999", "out of range", "", "x", "x", "x"),
      row("10.20.30.+7", "NAS", "", "nas<1>", "Synology", "00-11-32-AA-BB-CC"),
      row("10.20.30.9", "프린터", "이 PC", "R&D \"lab\"", "HP \xbf\xeb (SNMP)",
          "3C-52-82-00-00-09"),
      row("10.20.30.254", "기타", "", "-", "(랜덤MAC)", "02-00-00-00-00-FE"),
      labelled(row("10.20.30.10", "프린터", "", "prn", "Canon", "00-00-85-00-00-0A"),
               "2층 복합기", "2층", "복도 끝"),
      labelled(row("10.20.30.11", "PC/윈도우", "이 PC", "DESK", "-", "-"), "접수 PC", "", ""),
      labelled(row("10.20.30.12", "기타", "", "-", "-", "-"), "", "지하 1층",
               "A&B <창고> \"뒤\" 'x'"),
      row("10.20.30.300", "no sheet row", "", "x", "x", "x"),
  };
}

PCInfo fixturePC() {
  PCInfo pc;
  pc.Site = "A&B <병원> \"본관\" 'x'";
  pc.Time = "2025-03-04 09:05:07";
  pc.Base = "10.20.30";
  pc.Host = "never read";
  return pc;
}

std::string python() {
  // Debian's interpreter carries python3-openpyxl; another one on PATH may not.
  return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

class Workbook : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("lanvela-xlsx-" + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<Part> write(const std::vector<Row>& rows, const PCInfo& pc,
                          const std::string& name = "IP정리표.xlsx") {
    path_ = textOf(dir_ / pathOf(name));
    EXPECT_FALSE(writeIPListXLSX(path_, rows, pc));
    return readArchive(readFile(pathOf(path_)));
  }

  void readerCheck(const std::string& mode) {
    platform::CommandResult r = platform::runCommand(
        {python(), {std::string(LANVELA_SOURCE_DIR) + "/xlsx_check.py", path_, mode}, 60000});
    EXPECT_TRUE(r.ok()) << r.error << r.output << r.errors;
  }

  static std::string sheetOf(const std::vector<Part>& parts) {
    return parts.size() == 6 ? parts[5].text : "";
  }

  fs::path dir_;
  std::string path_;
};

TEST(XmlEsc, EntitiesAmpersandFirst) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"plain 병원", "plain 병원"},
      {"a&b", "a&amp;b"},
      {"&lt;", "&amp;lt;"},
      {"<x>", "&lt;x&gt;"},
      {"say \"hi\"", "say &quot;hi&quot;"},
      {"it's", "it's"},
      {"tab\tcr\r\x01", "tab\tcr\r\x01"},
  };
  for (const auto& c : cases) EXPECT_EQ(xmlEsc(c.in), c.out) << c.in;
}

TEST_F(Workbook, ArchiveOfSixSingleLineParts) {
  std::vector<Part> parts = write(fixtureRows(), fixturePC());
  const char* names[] = {"[Content_Types].xml",        "_rels/.rels",   "xl/workbook.xml",
                         "xl/_rels/workbook.xml.rels", "xl/styles.xml", "xl/worksheets/sheet1.xml"};
  ASSERT_EQ(parts.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(parts[i].name, names[i]);
    const std::string& t = parts[i].text;
    EXPECT_EQ(t.rfind(kDecl, 0), 0u) << parts[i].name;
    EXPECT_EQ(t.find_first_of("\r\n"), std::string::npos) << parts[i].name;
    EXPECT_EQ(t.find("> <"), std::string::npos) << parts[i].name;
    EXPECT_EQ(t.back(), '>') << parts[i].name;
  }
  // The fixed parts do not depend on the survey.
  std::vector<Part> other = write({}, PCInfo{}, "other.xlsx");
  ASSERT_EQ(other.size(), 6u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(other[i].text, parts[i].text) << names[i];
}

TEST_F(Workbook, NewFileGetsAllReadWriteBits) {
  write({}, PCInfo{});
  EXPECT_EQ(fs::status(pathOf(path_)).permissions() & fs::perms::all, fs::perms(0666));
}

TEST_F(Workbook, ExistingFileIsTruncatedAndKeepsItsBits) {
  const fs::path p = dir_ / pathOf("IP정리표.xlsx");
  std::ofstream(p, std::ios::binary) << std::string(300000, 'x');
  fs::permissions(p, fs::perms(0600));
  std::vector<Part> parts = write(fixtureRows(), fixturePC());
  EXPECT_EQ(parts.size(), 6u);
  EXPECT_LT(fs::file_size(p), 300000u);
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms(0600));
}

TEST_F(Workbook, SpreadsheetReaderSeesTheSurvey) {
  ASSERT_EQ(write(fixtureRows(), fixturePC()).size(), 6u);
  readerCheck("fixture");
}

TEST_F(Workbook, SpreadsheetReaderSeesAnEmptySurvey) {
  PCInfo pc;
  pc.Time = "2025-01-02 03:04:05";
  std::vector<Part> parts = write({}, pc);
  readerCheck("empty");
  // Free rows hold only their A and E cells.
  const std::string sheet = sheetOf(parts);
  EXPECT_NE(sheet.find(R"(<row r="3"><c r="A3" s="0" t="inlineStr"><is><t xml:space="preserve">)"
                       R"(192.168.0.1</t></is></c><c r="E3" s="6" t="inlineStr"><is>)"
                       R"(<t xml:space="preserve">미사용</t></is></c></row><row r="4">)"),
            std::string::npos);
  size_t cells = 0;
  for (size_t at = 0; (at = sheet.find("<c r=", at)) != std::string::npos; ++at) ++cells;
  EXPECT_EQ(cells, 8u + 8u + 254u * 2u);
}

TEST_F(Workbook, WorksheetLayoutAroundTheRows) {
  const std::string sheet = sheetOf(write(fixtureRows(), fixturePC()));
  const std::string head =
      std::string(kDecl) +
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
      R"(<sheetViews><sheetView workbookViewId="0"><pane ySplit="2" topLeftCell="A3" )"
      R"(activePane="bottomLeft" state="frozen"/></sheetView></sheetViews>)"
      R"(<sheetFormatPr defaultRowHeight="16"/><cols>)"
      R"(<col min="1" max="1" width="15.0" customWidth="1"/>)"
      R"(<col min="2" max="2" width="8.0" customWidth="1"/>)"
      R"(<col min="3" max="3" width="20.0" customWidth="1"/>)"
      R"(<col min="4" max="4" width="24.0" customWidth="1"/>)"
      R"(<col min="5" max="5" width="10.0" customWidth="1"/>)"
      R"(<col min="6" max="6" width="22.0" customWidth="1"/>)"
      R"(<col min="7" max="7" width="26.0" customWidth="1"/>)"
      R"(<col min="8" max="8" width="20.0" customWidth="1"/>)"
      R"(</cols><sheetData><row r="1">)";
  const std::string tail =
      R"(</row></sheetData><autoFilter ref="A2:H2"/>)"
      R"(<conditionalFormatting sqref="E3:E256">)"
      R"(<cfRule type="cellIs" dxfId="0" priority="1" operator="equal"><formula>"사용중"</formula></cfRule>)"
      R"(<cfRule type="cellIs" dxfId="1" priority="2" operator="equal"><formula>"미사용"</formula></cfRule>)"
      R"(</conditionalFormatting><dataValidations count="1"><dataValidation type="list" )"
      R"(allowBlank="1" showInputMessage="1" showErrorMessage="1" sqref="E3:E256">)"
      R"(<formula1>"사용중,미사용"</formula1></dataValidation></dataValidations></worksheet>)";
  EXPECT_EQ(sheet.substr(0, head.size()), head);
  ASSERT_GE(sheet.size(), tail.size());
  EXPECT_EQ(sheet.substr(sheet.size() - tail.size()), tail);
}

TEST_F(Workbook, CellsOfTheRows) {
  const std::string sheet = sheetOf(write(fixtureRows(), fixturePC()));
  auto cell = [](const std::string& ref, int style, const std::string& text) {
    return "<c r=\"" + ref + "\" s=\"" + std::to_string(style) +
           "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + text + "</t></is></c>";
  };
  const std::string title = cell(
      "A1", 4,
      "IP 정리표   거래처: A&amp;B &lt;병원&gt; &quot;본관&quot; 'x'   대역: 10.20.30.0/24   "
      "작성(자동): 2025-03-04 09:05:07     [ 사용 9 · 미사용 245 · 전체 254 ]   "
      "※ 상태를 바꾸면 색이 자동으로 바뀝니다 · 층수·위치는 직접 작성");
  const std::string rows[] = {
      R"(<row r="1">)" + title +
          R"(<c r="B1" s="4"/><c r="C1" s="4"/><c r="D1" s="4"/><c r="E1" s="4"/>)"
          R"(<c r="F1" s="4"/><c r="G1" s="4"/><c r="H1" s="4"/></row>)",
      R"(<row r="2">)" + cell("A2", 1, "IP") + cell("B2", 1, "층수") + cell("C2", 1, "위치") +
          cell("D2", 1, "비고(장비/용도)") + cell("E2", 1, "상태") + cell("F2", 1, "호스트명") +
          cell("G2", 1, "제조사") + cell("H2", 1, "MAC") + "</row>",
      R"(<row r="3">)" + cell("A3", 0, "10.20.30.1") + cell("D3", 0, "공유기/게이트웨이(게이트웨이)") +
          cell("E3", 6, "사용중") + cell("F3", 5, "gw") + cell("G3", 0, "ipTIME") +
          cell("H3", 0, "00-11-22-33-44-55") + "</row>",
      R"(<row r="6">)" + cell("A6", 0, "10.20.30.4") + cell("E6", 6, "미사용") + "</row>",
      // An empty host name still gets its styled cell.
      R"(<row r="7">)" + cell("A7", 0, "10.20.30.5") + cell("D7", 0, "PC/윈도우") +
          cell("E7", 6, "사용중") + R"(<c r="F7" s="5"/>)" + cell("G7", 0, "-") +
          cell("H7", 0, "-") + "</row>",
      // "+7" parses as 7; the later row for .9 wins; bytes that are not
      // UTF-8 become U+FFFD.
      R"(<row r="9">)" + cell("A9", 0, "10.20.30.7") + cell("D9", 0, "NAS") +
          cell("E9", 6, "사용중") + cell("F9", 5, "nas&lt;1&gt;") + cell("G9", 0, "Synology") +
          cell("H9", 0, "00-11-32-AA-BB-CC") + "</row>",
      R"(<row r="11">)" + cell("A11", 0, "10.20.30.9") + cell("D11", 0, "프린터(이 PC)") +
          cell("E11", 6, "사용중") + cell("F11", 5, "R&amp;D &quot;lab&quot;") +
          cell("G11", 0, "HP \xEF\xBF\xBD\xEF\xBF\xBD (SNMP)") +
          cell("H11", 0, "3C-52-82-00-00-09") + "</row>",
      // The technician's floor, place and label; cells without a value are
      // left out as on a row without any.
      R"(<row r="12">)" + cell("A12", 0, "10.20.30.10") + cell("B12", 0, "2층") +
          cell("C12", 0, "복도 끝") + cell("D12", 0, "프린터 · 2층 복합기") +
          cell("E12", 6, "사용중") + cell("F12", 5, "prn") + cell("G12", 0, "Canon") +
          cell("H12", 0, "00-00-85-00-00-0A") + "</row>",
      R"(<row r="13">)" + cell("A13", 0, "10.20.30.11") +
          cell("D13", 0, "PC/윈도우(이 PC) · 접수 PC") + cell("E13", 6, "사용중") +
          cell("F13", 5, "DESK") + cell("G13", 0, "-") + cell("H13", 0, "-") + "</row>",
      R"(<row r="14">)" + cell("A14", 0, "10.20.30.12") + cell("B14", 0, "지하 1층") +
          cell("C14", 0, "A&amp;B &lt;창고&gt; &quot;뒤&quot; 'x'") + cell("D14", 0, "기타") +
          cell("E14", 6, "사용중") + cell("F14", 5, "-") + cell("G14", 0, "-") +
          cell("H14", 0, "-") + "</row>",
      R"(<row r="256">)" + cell("A256", 0, "10.20.30.254") + cell("D256", 0, "기타") +
          cell("E256", 6, "사용중") + cell("F256", 5, "-") + cell("G256", 0, "(랜덤MAC)") +
          cell("H256", 0, "02-00-00-00-00-FE") + "</row>",
  };
  for (const std::string& r : rows) EXPECT_NE(sheet.find(r), std::string::npos) << r;
  EXPECT_EQ(sheet.find("<row r=\"257\">"), std::string::npos);
  EXPECT_EQ(sheet.find("x</t>"), std::string::npos) << "a row that should be left out";
  EXPECT_EQ(sheet.find("replaced"), std::string::npos) << "the label of a replaced row";
}

TEST_F(Workbook, ControlCharactersBecomeReplacementCharacters) {
  std::vector<Row> rows = {row("10.20.30.2", "기타", "", "a\x01z\tb", "v\x7f", "-")};
  const std::string sheet = sheetOf(write(rows, fixturePC()));
  EXPECT_NE(sheet.find(">a\xEF\xBF\xBDz\tb</t>"), std::string::npos);
  EXPECT_NE(sheet.find(">v\x7f</t>"), std::string::npos) << "DEL is a legal XML character";
}

TEST_F(Workbook, FileThatCannotBeCreated) {
  const std::string missing = textOf(dir_ / "no such folder" / pathOf("IP정리표.xlsx"));
  std::string err = writeIPListXLSX(missing, fixtureRows(), fixturePC()).text();
  EXPECT_EQ(err, "open " + missing + ": No such file or directory");
  EXPECT_FALSE(fs::exists(pathOf(missing)));

  fs::create_directories(dir_ / "a folder");
  err = writeIPListXLSX(textOf(dir_ / "a folder"), fixtureRows(), fixturePC()).text();
  EXPECT_EQ(err.rfind("open ", 0), 0u) << err;
  EXPECT_TRUE(fs::is_directory(dir_ / "a folder"));
}

}  // namespace
}  // namespace lanvela
