#include "export/xlsx.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>

#include "base/text.h"
#include "export/zip.h"

namespace lanvela {

namespace {

struct xlCell {
  std::string v;  // empty: no value
  int style = 0;  // index into cellXfs
  bool num = false;
};

constexpr int kRows = 256;
constexpr int kCols = 8;
constexpr int kStatusCol = 5;
constexpr double kWidths[kCols] = {15.0, 8.0, 20.0, 24.0, 10.0, 22.0, 26.0, 20.0};
constexpr const char* kHeader[kCols] = {"IP",   "층수",     "위치", "비고(장비/용도)",
                                        "상태", "호스트명", "제조사", "MAC"};

constexpr const char* kDecl =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

constexpr const char* kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
    R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
    R"(</Types>)";

constexpr const char* kRootRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(</Relationships>)";

constexpr const char* kWorkbook =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<sheets><sheet name="IP정리표" sheetId="1" r:id="rId1"/></sheets>)"
    R"(</workbook>)";

constexpr const char* kWorkbookRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";

#define LV_FONT_NAME R"(<name val="맑은 고딕"/>)"
#define LV_THIN R"(style="thin"><color rgb="FFDDDDDD"/>)"

constexpr const char* kStyles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<fonts count="6">)"
    R"(<font><sz val="11"/>)" LV_FONT_NAME R"(</font>)"
    R"(<font><b/><sz val="11"/>)" LV_FONT_NAME R"(</font>)"
    R"(<font><b/><sz val="11"/><color rgb="FFFFFFFF"/>)" LV_FONT_NAME R"(</font>)"
    R"(<font><b/><sz val="11"/><color rgb="FF1A7F4B"/>)" LV_FONT_NAME R"(</font>)"
    R"(<font><sz val="11"/><color rgb="FF999999"/>)" LV_FONT_NAME R"(</font>)"
    R"(<font><b/><sz val="12"/>)" LV_FONT_NAME R"(</font>)"
    R"(</fonts>)"
    R"(<fills count="3">)"
    R"(<fill><patternFill patternType="none"/></fill>)"
    R"(<fill><patternFill patternType="gray125"/></fill>)"
    R"(<fill><patternFill patternType="solid"><fgColor rgb="FF1F6FEB"/><bgColor indexed="64"/></patternFill></fill>)"
    R"(</fills>)"
    R"(<borders count="2">)"
    R"(<border><left/><right/><top/><bottom/><diagonal/></border>)"
    R"(<border><left )" LV_THIN R"(</left><right )" LV_THIN R"(</right>)"
    R"(<top )" LV_THIN R"(</top><bottom )" LV_THIN R"(</bottom></border>)"
    R"(</borders>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
    R"(<cellXfs count="7">)"
    R"(<xf xfId="0" fontId="0" fillId="0" borderId="1" applyBorder="1"/>)"
    R"(<xf xfId="0" fontId="2" fillId="2" borderId="1" applyBorder="1" applyFont="1" applyFill="1" applyAlignment="1"><alignment horizontal="center" vertical="center"/></xf>)"
    R"(<xf xfId="0" fontId="3" fillId="0" borderId="1" applyBorder="1" applyFont="1" applyAlignment="1"><alignment horizontal="center"/></xf>)"
    R"(<xf xfId="0" fontId="4" fillId="0" borderId="1" applyBorder="1" applyFont="1" applyAlignment="1"><alignment horizontal="center"/></xf>)"
    R"(<xf xfId="0" fontId="5" fillId="0" borderId="0" applyFont="1"/>)"
    R"(<xf xfId="0" fontId="1" fillId="0" borderId="1" applyBorder="1" applyFont="1"/>)"
    R"(<xf xfId="0" fontId="0" fillId="0" borderId="1" applyBorder="1" applyAlignment="1"><alignment horizontal="center"/></xf>)"
    R"(</cellXfs>)"
    R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
    R"(<dxfs count="2">)"
    R"(<dxf><font><b/><color rgb="FF1A7F4B"/></font></dxf>)"
    R"(<dxf><font><color rgb="FF999999"/></font></dxf>)"
    R"(</dxfs>)"
    R"(</styleSheet>)";

#undef LV_FONT_NAME
#undef LV_THIN

// Bijective base 26: 1 is A, 26 is Z, 27 is AA.
std::string colLetters(int k) {
  std::string s;
  while (k > 0) {
    int q = (k - 1) / 26;
    s.insert(s.begin(), static_cast<char>(64 + k - 26 * q));
    k = q;
  }
  return s;
}

// A decimal integer with an optional sign and nothing else, within int64.
bool parseInt(const std::string& s, int64_t* out) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (i == s.size()) return false;
  uint64_t v = 0;
  const uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    unsigned d = static_cast<unsigned>(s[i] - '0');
    if (v > (limit - d) / 10) return false;
    v = v * 10 + d;
  }
  *out = neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  return true;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts(1);
  for (char c : s) {
    if (c == sep) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// Length of the valid UTF-8 sequence of a character allowed in XML at
// s[i]; 0 when there is none.
size_t xmlCharLength(std::string_view s, size_t i) {
  const Utf8Char u = decodeUtf8(s, i);
  if (u.len == 0) return 0;
  if (u.cp < 0x20) return u.cp == '\t' || u.cp == '\n' || u.cp == '\r' ? 1 : 0;
  return u.cp == 0xFFFE || u.cp == 0xFFFF ? 0 : u.len;
}

// Cell text as XML character data: bytes that are not valid UTF-8 and
// characters XML cannot hold (SNMP descriptions cut at a byte count, odd
// device names) become U+FFFD, so the sheet always parses.
std::string xmlText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = xmlCharLength(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return xmlEsc(out);
}

void appendCell(std::string& xml, const std::string& ref, const xlCell& c) {
  if (!c.v.empty()) {
    xml += "<c r=\"" + ref + "\" s=\"" + std::to_string(c.style) + "\"";
    if (c.num) {
      xml += "><v>" + c.v + "</v></c>";
    } else {
      xml += " t=\"inlineStr\"><is><t xml:space=\"preserve\">" + xmlText(c.v) +
             "</t></is></c>";
    }
  } else if (c.style != 0) {
    xml += "<c r=\"" + ref + "\" s=\"" + std::to_string(c.style) + "\"/>";
  }
}

// Column D: the kind, its note in brackets, then the technician's label:
// "프린터 · 2층 복합기", "PC/윈도우(이 PC) · 접수 PC".
std::string remarkOf(const Row& r) {
  std::string s = r.Note.empty() ? r.Kind : r.Kind + "(" + r.Note + ")";
  if (!r.Label.empty()) s += " · " + r.Label;
  return s;
}

std::vector<std::vector<xlCell>> buildCells(const std::vector<Row>& rows,
                                            const PCInfo& pc) {
  const std::string base = pc.Base.empty() ? "192.168.0" : pc.Base;
  std::map<int64_t, const Row*> used;
  for (const Row& r : rows) {
    std::vector<std::string> parts = split(r.IP, '.');
    if (parts.size() != 4 || parts[0] + "." + parts[1] + "." + parts[2] != base)
      continue;
    int64_t n;
    if (parseInt(parts[3], &n)) used[n] = &r;
  }
  const int64_t usedN = static_cast<int64_t>(used.size());

  std::vector<std::vector<xlCell>> sheet(kRows, std::vector<xlCell>(kCols));
  sheet[0][0].v = "IP 정리표   거래처: " + pc.Site + "   대역: " + base +
                  ".0/24   작성(자동): " + pc.Time + "     [ 사용 " +
                  std::to_string(usedN) + " · 미사용 " + std::to_string(254 - usedN) +
                  " · 전체 254 ]   ※ 상태를 바꾸면 색이 자동으로 바뀝니다 · 층수·위치는 직접 작성";
  for (xlCell& c : sheet[0]) c.style = 4;
  for (int k = 0; k < kCols; ++k) sheet[1][k] = {kHeader[k], 1, false};

  for (int n = 1; n <= 254; ++n) {
    std::vector<xlCell>& line = sheet[n + 1];
    line[0].v = base + "." + std::to_string(n);
    line[4].style = 6;
    auto it = used.find(n);
    if (it == used.end()) {
      line[4].v = "미사용";
      continue;
    }
    const Row& r = *it->second;
    line[1].v = r.Floor;
    line[2].v = r.Place;
    line[3].v = remarkOf(r);
    line[4].v = "사용중";
    line[5] = {r.Host, 5, false};
    line[6].v = r.Vendor;
    line[7].v = r.MAC;
  }
  return sheet;
}

std::string buildSheet(const std::vector<std::vector<xlCell>>& sheet) {
  const std::string status = colLetters(kStatusCol);
  std::string xml;
  xml.reserve(64 * 1024);
  xml += kDecl;
  xml += "<worksheet xmlns=\"";
  xml += kMainNs;
  xml += "\">";
  xml += R"(<sheetViews><sheetView workbookViewId="0">)"
         R"(<pane ySplit="2" topLeftCell="A3" activePane="bottomLeft" state="frozen"/>)"
         R"(</sheetView></sheetViews>)";
  xml += R"(<sheetFormatPr defaultRowHeight="16"/>)";
  xml += "<cols>";
  for (int k = 1; k <= kCols; ++k) {
    char buf[96];
    std::snprintf(buf, sizeof buf, R"(<col min="%d" max="%d" width="%.1f" customWidth="1"/>)",
                  k, k, kWidths[k - 1]);
    xml += buf;
  }
  xml += "</cols>";
  xml += "<sheetData>";
  for (size_t r = 0; r < sheet.size(); ++r) {
    const std::string num = std::to_string(r + 1);
    xml += "<row r=\"" + num + "\">";
    for (size_t k = 0; k < sheet[r].size(); ++k)
      appendCell(xml, colLetters(static_cast<int>(k + 1)) + num, sheet[r][k]);
    xml += "</row>";
  }
  xml += "</sheetData>";
  xml += "<autoFilter ref=\"A2:" + colLetters(kCols) + "2\"/>";
  xml += "<conditionalFormatting sqref=\"" + status + "3:" + status + "256\">";
  xml += R"(<cfRule type="cellIs" dxfId="0" priority="1" operator="equal"><formula>"사용중"</formula></cfRule>)"
         R"(<cfRule type="cellIs" dxfId="1" priority="2" operator="equal"><formula>"미사용"</formula></cfRule>)";
  xml += "</conditionalFormatting>";
  xml += R"(<dataValidations count="1"><dataValidation type="list" allowBlank="1" showInputMessage="1" showErrorMessage="1" sqref=")" +
         status + "3:" + status +
         R"(256"><formula1>"사용중,미사용"</formula1></dataValidation></dataValidations>)";
  xml += "</worksheet>";
  return xml;
}

}  // namespace

std::string xmlEsc(std::string_view s) { return escapeXml(s); }

FileError writeIPListXLSX(const std::string& path, const std::vector<Row>& rows,
                          const PCInfo& pc) {
  const std::string sheet = buildSheet(buildCells(rows, pc));
  const std::pair<const char*, std::string_view> parts[] = {
      {"[Content_Types].xml", kContentTypes},
      {"_rels/.rels", kRootRels},
      {"xl/workbook.xml", kWorkbook},
      {"xl/_rels/workbook.xml.rels", kWorkbookRels},
      {"xl/styles.xml", kStyles},
      {"xl/worksheets/sheet1.xml", sheet},
  };
  ZipWriter zip;
  if (FileError err = zip.create(path, std::filesystem::perms(0666))) return err;
  for (const auto& [name, data] : parts)
    if (FileError err = zip.add(name, data)) return err;
  return zip.close();
}

}  // namespace lanvela
