#include "export/report.h"

#include <algorithm>

#include "base/files.h"
#include "base/text.h"
#include "base/version.h"

namespace lanvela {

namespace {

constexpr std::string_view kEOL = "\r\n";

void line(std::string& out, std::string_view text) {
  out += text;
  out += kEOL;
}

std::string dec(int64_t n) { return std::to_string(n); }

// The name column of the summary's table.
std::string nameColumn(const Row& r) {
  if (r.Note.empty()) return r.Host;
  return std::string(trimUnicodeSpace(r.Host + "[" + r.Note + "]"));
}

std::string tableLine(std::string_view ip, std::string_view name,
                      std::string_view vendor, std::string_view kind,
                      std::string_view mac) {
  std::string s = padRight(ip, 15);
  s += ' ';
  s += padRight(name, 18);
  s += ' ';
  s += padRight(vendor, 22);
  s += ' ';
  s += padRight(kind, 16);
  s += ' ';
  s += mac;
  return s;
}

}  // namespace

std::string padRight(std::string_view value, size_t width) {
  std::string s(value);
  size_t n = codePointCount(value);
  if (n < width) s.append(width - n, ' ');
  return s;
}

std::string csvField(std::string_view value) {
  if (value.find_first_of(",\"\r\n") == std::string_view::npos)
    return std::string(value);
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string csvText(std::string_view value) {
  if (value.empty() || value == "-" ||
      std::string_view("=+-@\t\r").find(value.front()) == std::string_view::npos)
    return csvField(value);
  return csvField("'" + std::string(value));
}

std::string buildCSV(const std::vector<Row>& rows) {
  std::string out(kBOM);
  line(out, "IP,호스트명,제조사,장비추정,OS추정,열린포트,보안경고,MAC,상태,변동,비고,모델,"
            "라벨,층수,위치");
  for (const Row& r : rows) {
    const std::string* fields[] = {&r.IP,    &r.Host,  &r.Vendor, &r.Kind,  &r.OS,
                                   &r.Open,  &r.Warn,  &r.MAC,    &r.Stat,  &r.Change,
                                   &r.Note,  &r.Model, &r.Label,  &r.Floor, &r.Place};
    std::string text;
    for (const std::string* f : fields) {
      if (f != fields[0]) text += ',';
      const bool fromDevice = f == &r.Host || f == &r.Vendor || f == &r.Model;
      text += fromDevice ? csvText(*f) : csvField(*f);
    }
    line(out, text);
  }
  return out;
}

std::string buildTXT(const std::vector<Row>& rows, const PCInfo& pc) {
  const std::string rule(37, '='), thin(37, '-');
  std::string out(kBOM);
  line(out, rule);
  line(out, "        현장 네트워크 조사 결과");
  line(out, rule);
  line(out, "거래처   : " + pc.Site);
  line(out, "조사시각 : " + pc.Time);
  line(out, "호스트명 : " + pc.Host);
  line(out, "사용자   : " + pc.User);
  line(out, "OS       : " + pc.OS);
  line(out, thin);
  line(out, "이 PC IP : " + pc.IP + "/" + dec(pc.Prefix));
  line(out, "게이트웨이: " + pc.Gateway);
  line(out, "어댑터   : " + pc.Adapter);
  line(out, "공인 IP  : " + pc.PublicIP);
  line(out, rule);
  line(out, "망 스캔   : " + pc.Rng + "  (같은 대역 전체)");
  line(out, "발견 장비: " + dec(static_cast<int64_t>(rows.size())) + " 대");

  int64_t risky = 0;
  for (const Row& r : rows) risky += r.Warn.empty() ? 0 : 1;
  if (risky > 0) {
    line(out, thin);
    line(out, "[보안주의] 위험 포트 열린 장비 " + dec(risky) +
                  "대 (원격침투 경로가 될 수 있음)");
    for (const Row& r : rows) {
      if (r.Warn.empty()) continue;
      line(out, "   " + padRight(r.IP, 15) + " " + r.Vendor + "  위험:" + r.Warn);
    }
  }

  line(out, thin);
  line(out, tableLine("IP", "호스트명", "제조사", "장비추정", "MAC"));
  for (const Row& r : rows)
    line(out, tableLine(r.IP, nameColumn(r), r.Vendor, r.Kind, r.MAC));
  line(out, rule);
  line(out, "※ 제조사=IEEE OUI(MAC 앞자리) / 장비=열린 포트 기반 판별. 정확한 식별은 현장 확인 필요.");
  line(out, "※ 고정IP 정리: 이 MAC 목록을 공유기(라우터) DHCP 예약에 넣으면 장비별 IP가 자동 고정됩니다.");
  line(out, "※ 벨코라 네트워크 조사 " + versionText());
  return out;
}

}  // namespace lanvela
