#include "survey/visit_requests.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "platform/env.h"
#include "survey/store.h"
#include "survey/visits.h"

namespace lanvela {

namespace {

constexpr char kNoResult[] = "스캔 결과가 없습니다";
constexpr char kNoVisit[] = "비교할 조사 기록을 찾지 못했습니다";
constexpr char kNoDevice[] = "해당 장비를 이번 조사 결과에서 찾지 못했습니다";
constexpr char kNotAVisit[] = "조사기록 파일이 아닙니다 (조사기록.json을 선택하세요)";
// What the technician types about a device: one line, at most this many
// code points.
constexpr size_t kLabelMax = 100;

Json failure(const std::string& err) { return jsonMap({{"ok", false}, {"err", err}}); }

std::string siteOf(const std::string& typed) { return typed.empty() ? "미지정" : typed; }

// One line of at most kLabelMax code points, blanks trimmed; control
// characters become blanks.
std::string cleanLabel(const std::string& typed) {
  std::string valid = toValidUtf8(typed);
  for (char& c : valid)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  std::string_view trimmed = trimUnicodeSpace(valid);
  std::string out;
  size_t points = 0;
  for (size_t i = 0; i < trimmed.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(trimmed[i]);
    if ((c & 0xC0) != 0x80 && ++points > kLabelMax) break;
    out += trimmed[i];
  }
  return out;
}

std::string nowText() {
  std::tm tm = platform::env().LocalTime();
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

Json comparisonJSON(const PCInfo& pc, const std::vector<Row>& rows) {
  Json j = Json::object();
  j["ok"] = true;
  j["pc"] = toJson(pc);
  j["rows"] = toJson(rows);
  return j;
}

// The last survey compared with visit; false when another survey finished
// meanwhile (the page then has a newer result coming).
bool compareStored(PCInfo& pc, std::vector<Row>& rows, const Visit* visit) {
  compareRows(rows, pc, visit);
  return restoreScan(pc, rows);
}

}  // namespace

Json listVisits(const std::string& typed) {
  const std::string site = siteOf(typed);
  HistoryFolder folder = historyFolder();
  std::vector<Visit> all = loadVisits(folder.Dir, site);
  Json list = Json::array();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    Json v = Json::object();
    v["id"] = it->ID;
    v["time"] = it->Time;
    v["range"] = it->Range;
    v["count"] = it->Devices.size();
    v["site"] = it->Site;
    list.push_back(std::move(v));
  }
  Json j = Json::object();
  j["ok"] = true;
  j["site"] = site;
  j["visits"] = list.empty() ? Json(nullptr) : std::move(list);
  j["warn"] = folder.Warn;
  return j;
}

Json compareWithVisit(const std::string& id) {
  auto [pc, rows] = lastScan();
  if (pc.Visit.empty()) return failure(kNoResult);
  if (id.empty()) {
    compareStored(pc, rows, nullptr);
    return comparisonJSON(pc, rows);
  }
  HistoryFolder folder = historyFolder();
  std::vector<Visit> all = loadVisits(folder.Dir, pc.Site);
  auto it = std::find_if(all.begin(), all.end(), [&](const Visit& v) { return v.ID == id; });
  if (it == all.end()) return failure(kNoVisit);
  compareStored(pc, rows, &*it);
  return comparisonJSON(pc, rows);
}

Json labelDevice(const LabelForm& form) {
  auto [pc, rows] = lastScan();
  if (pc.Visit.empty()) return failure(kNoResult);
  const std::string& ip = form.ip;
  auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.IP == ip; });
  if (row == rows.end()) return failure(kNoDevice);
  LabelEntry entry{cleanLabel(form.label), cleanLabel(form.floor), cleanLabel(form.place),
                   nowText()};
  HistoryFolder folder = historyFolder();
  if (FileError err = saveLabel(folder.Dir, pc.Site, identityOf(row->IP, row->MAC, row->Host), entry))
    return failure(err.text());
  std::optional<Row> stored = labelStoredRow(pc.Visit, ip, entry.Label, entry.Floor, entry.Place);
  if (!stored) {
    // Another survey finished meanwhile; the label is kept for the next.
    row->Label = entry.Label;
    row->Floor = entry.Floor;
    row->Place = entry.Place;
    stored = *row;
  }
  Json j = Json::object();
  j["ok"] = true;
  j["row"] = toJson(*stored);
  if (!folder.Warn.empty()) j["warn"] = folder.Warn;
  return j;
}

Json importVisit(std::string_view bytes) {
  std::optional<Visit> visit = decodeVisit(bytes);
  if (!visit || visit->Site.empty()) return failure(kNotAVisit);
  auto [pc, rows] = lastScan();
  // A colleague who typed the client's name a little differently still
  // hands over a visit of the client on the page.
  const bool ofThisSurvey = !pc.Visit.empty() && clientKey(pc.Site) == clientKey(visit->Site);
  if (ofThisSurvey) visit->Site = pc.Site;
  HistoryFolder folder = historyFolder();
  std::vector<Visit> known = loadVisits(folder.Dir, visit->Site);
  const bool have = std::any_of(known.begin(), known.end(),
                                [&](const Visit& v) { return v.ID == visit->ID; });
  if (!have) {
    if (FileError err = saveVisit(folder.Dir, *visit)) return failure(err.text());
  }
  Json j = Json::object();
  j["ok"] = true;
  j["site"] = visit->Site;
  j["visit"] = visit->ID;
  if (!folder.Warn.empty()) j["warn"] = folder.Warn;
  // The survey on the page is of the visit's client: the colleague's visit
  // becomes what it is compared with.
  if (ofThisSurvey && pc.Visit != visit->ID && compareStored(pc, rows, &*visit)) {
    j["pc"] = toJson(pc);
    j["rows"] = toJson(rows);
  }
  return j;
}

}  // namespace lanvela
