#include "export/report.h"

#include <algorithm>

namespace lanvela {

namespace {

constexpr std::string_view kBOM = "\xEF\xBB\xBF";
constexpr std::string_view kEOL = "\r\n";

struct Decoded {
  char32_t cp;
  size_t len;
};

// One code point at the start of s; a byte that begins no valid sequence
// counts as one code point of its own.
Decoded decodeFirst(std::string_view s) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return {c, 1};
  size_t len = 0;
  char32_t cp = 0, min = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return {0xFFFD, 1};
  }
  if (s.size() < len) return {0xFFFD, 1};
  for (size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return {0xFFFD, 1};
  return {cp, len};
}

// The code point that ends s, decoded the same way.
Decoded decodeLast(std::string_view s) {
  for (size_t len = std::min<size_t>(4, s.size()); len > 1; --len) {
    Decoded d = decodeFirst(s.substr(s.size() - len));
    if (d.len == len) return d;
  }
  return decodeFirst(s.substr(s.size() - 1));
}

bool isSpace(char32_t c) {
  switch (c) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

size_t codePoints(std::string_view s) {
  size_t n = 0;
  while (!s.empty()) {
    s.remove_prefix(decodeFirst(s).len);
    ++n;
  }
  return n;
}

void line(std::string& out, std::string_view text) {
  out += text;
  out += kEOL;
}

std::string dec(int64_t n) { return std::to_string(n); }

// The name column of the summary's table.
std::string nameColumn(const Row& r) {
  if (r.Note.empty()) return r.Host;
  return trimSpace(r.Host + "[" + r.Note + "]");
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

std::string trimSpace(std::string_view value) {
  while (!value.empty()) {
    Decoded d = decodeFirst(value);
    if (!isSpace(d.cp)) break;
    value.remove_prefix(d.len);
  }
  while (!value.empty()) {
    Decoded d = decodeLast(value);
    if (!isSpace(d.cp)) break;
    value.remove_suffix(d.len);
  }
  return std::string(value);
}

std::string padRight(std::string_view value, size_t width) {
  std::string s(value);
  size_t n = codePoints(value);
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

std::string buildCSV(const std::vector<Row>& rows) {
  std::string out(kBOM);
  line(out, "IP,호스트명,제조사,장비추정,OS추정,열린포트,보안경고,MAC,상태,변동,비고");
  for (const Row& r : rows) {
    const std::string* fields[] = {&r.IP,   &r.Host, &r.Vendor, &r.Kind,
                                   &r.OS,   &r.Open, &r.Warn,   &r.MAC,
                                   &r.Stat, &r.Change, &r.Note};
    std::string text;
    for (const std::string* f : fields) {
      if (f != fields[0]) text += ',';
      text += csvField(*f);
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
  return out;
}

}  // namespace lanvela
