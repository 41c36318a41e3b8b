#include "survey/visits.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

#include "base/crypto.h"
#include "base/files.h"
#include "base/json.h"
#include "base/settings.h"
#include "base/text.h"
#include "platform/env.h"
#include "survey/history.h"

namespace lanvela {

namespace {

namespace fs = std::filesystem;

constexpr int kVisitFormat = 1;
constexpr char kVisitsTail[] = ".visits";
constexpr char kLabelsTail[] = ".labels";
// What a visit or label file adds to the client's name: the folder tail, a
// separator, the longest file name (legacy-<12 digits>-<16 hex>.json).
constexpr size_t kFileReserve = 8 + 1 + 40;
// Nothing a program of ours writes is near this; a larger file is not ours.
constexpr uintmax_t kFileMax = 16u << 20;

std::string digitsOf(std::string_view time) {
  std::string out;
  for (char c : time)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

std::string randomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  if (!randomBytes(raw.data(), raw.size())) {
    // No random source: the clock's finest count keeps names apart.
    auto n = std::chrono::steady_clock::now().time_since_epoch().count();
    for (size_t i = 0; i < bytes; ++i) raw[i] = static_cast<char>(n >> (8 * (i % 8)));
  }
  return hexText(raw.data(), raw.size());
}

std::optional<std::string> readSmallFile(const fs::path& file) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(file, ec);
  if (ec || size > kFileMax) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream all;
  all << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(all).str();
}

// The regular files of a folder whose names end in ".json", in name order;
// none when it cannot be read.
std::vector<fs::path> jsonFiles(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_regular_file(kind)) continue;
    if (it->path().extension() == ".json") out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string text(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The client's file in dir without ".json", cut as the visits need.
std::string clientStem(const std::string& dir, const std::string& site) {
  std::string path = histPathIn(dir, site, kFileReserve);
  return path.substr(0, path.size() - 5);
}

fs::path visitsDir(const std::string& dir, const std::string& site) {
  return pathOf(clientStem(dir, site) + kVisitsTail);
}

fs::path labelsDir(const std::string& dir, const std::string& site) {
  return pathOf(clientStem(dir, site) + kLabelsTail);
}

// A file that is never rewritten: written beside under a name of its own,
// then renamed into place.
std::error_code writeOnce(const fs::path& file, std::string_view bytes) {
  std::error_code there;
  const bool existed = fs::is_directory(file.parent_path(), there);
  fs::path failed;
  if (std::error_code ec = makeDirs(file.parent_path(), &failed)) return ec;
  std::error_code ec = replaceWhole(file, bytes, kFilePerms);
  // A folder made for this file alone does not stay behind empty.
  if (ec && !existed) fs::remove(file.parent_path(), there);
  return ec;
}

// A history file written before visits were kept, as a visit. Its ID
// depends on the file's content only, so that every program that turns
// the same file into a visit gives it the same name.
Visit legacyVisit(const Snapshot& snap, const std::string& site, const std::string& bytes) {
  Visit v;
  std::string digest = "0000000000000000";
  if (auto d = sha256({bytes})) digest = hexText(d->data(), 8);
  v.ID = "legacy-" + digitsOf(snap.Time).substr(0, 12) + "-" + digest;
  v.Site = snap.Site.empty() ? site : snap.Site;
  v.Time = snap.Time;
  for (const SnapDevice& d : snap.Devices) {
    VisitDevice dev;
    dev.IP = d.IP;
    dev.MAC = d.MAC;
    dev.Kind = d.Kind;
    dev.Host = d.Host;
    dev.Model = d.Model;
    v.Devices.push_back(std::move(dev));
  }
  return v;
}

struct StoredSnapshot {
  Snapshot snap;
  std::string bytes;
};

std::optional<StoredSnapshot> readSnapshot(const std::string& dir, const std::string& site) {
  auto bytes = readSmallFile(pathOf(histPathIn(dir, site)));
  if (!bytes) return std::nullopt;
  auto snap = decodeSnapshot(*bytes);
  if (!snap) return std::nullopt;
  return StoredSnapshot{std::move(*snap), std::move(*bytes)};
}

// year-month-day hour:minute:second
std::string localTimeText() {
  std::tm now = platform::env().LocalTime();
  char time[32];
  std::strftime(time, sizeof time, "%Y-%m-%d %H:%M:%S", &now);
  return time;
}

bool unknownName(std::string_view host) { return host.empty() || host == "-"; }

bool unknownMAC(std::string_view mac) { return mac == "-"; }

std::string goneText(const VisitDevice& d) {
  std::string entry = d.IP;
  if (!d.MAC.empty() && d.MAC != "-") entry += " (" + d.MAC + ")";
  if (!d.Kind.empty()) entry += " " + d.Kind;
  if (!d.Label.empty()) entry += " · " + d.Label;
  if (!unknownName(d.Host)) entry += " · " + d.Host;
  if (!d.Vendor.empty() && d.Vendor != "-") entry += " · " + d.Vendor;
  return entry;
}

// Records folder as the shared folder this process has copied the waiting
// visits and labels to since it last found it away ("" : none), and gives
// the one recorded before.
std::string caughtUp(std::string folder) {
  static std::mutex mu;
  static std::string done;
  std::lock_guard<std::mutex> lock(mu);
  std::swap(folder, done);
  return folder;
}

const char kUnreachable[] =
    "공유 기록 폴더(%s)에 연결할 수 없어 이 PC에 기록했습니다. "
    "다시 연결되면 그 폴더에 옮겨 적습니다.";

std::string localHistory() { return textOf(pathOf(appDataDir()) / "history"); }

// Whether dir is a folder this program can use, made when missing.
bool reachable(const std::string& dir) {
  fs::path failed;
  if (makeDirs(pathOf(dir), &failed)) return false;
  std::error_code ec;
  return fs::is_directory(pathOf(dir), ec);
}

// Copies what the local folder has and the shared one lacks: the visit
// and label files (never rewritten, so a file of that name there is the
// same), and a client's latest survey when the local one is newer.
void copyWaiting(const std::string& local, const std::string& shared) {
  std::error_code ec;
  const fs::path from = pathOf(local), to = pathOf(shared);
  std::vector<fs::path> folders;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_directory(kind)) continue;
    const std::string ext = textOf(it->path().extension());
    if (ext == kVisitsTail || ext == kLabelsTail) folders.push_back(it->path());
  }
  for (const fs::path& folder : folders) {
    const fs::path target = to / folder.filename();
    for (const fs::path& file : jsonFiles(folder)) {
      std::error_code exists;
      if (fs::exists(target / file.filename(), exists) || exists) continue;
      if (auto bytes = readSmallFile(file)) writeOnce(target / file.filename(), *bytes);
    }
  }
  for (const fs::path& file : jsonFiles(from)) {
    auto bytes = readSmallFile(file);
    if (!bytes) continue;
    auto mine = decodeSnapshot(*bytes);
    if (!mine || mine->Visit.empty()) continue;  // its visit file went above
    const fs::path target = to / file.filename();
    auto theirs = readSmallFile(target);
    std::optional<Snapshot> there = theirs ? decodeSnapshot(*theirs) : std::nullopt;
    if (there && there->Visit >= mine->Visit) continue;
    replaceWhole(target, *bytes, kFilePerms);
  }
}

}  // namespace

bool isGlobalMAC(std::string_view mac) {
  if (mac.size() != 17) return false;
  for (size_t i = 0; i < 17; ++i) {
    if (i % 3 == 2) {
      if (mac[i] != '-' && mac[i] != ':') return false;
    } else if (hexDigit(mac[i]) < 0) {
      return false;
    }
  }
  const int first = hexDigit(mac[0]) * 16 + hexDigit(mac[1]);
  if (first & 0x03) return false;  // locally administered, or a group address
  return mac.substr(0, 8) != "00-00-00" && mac.substr(0, 8) != "00:00:00";
}

std::string identityOf(std::string_view ip, std::string_view mac, std::string_view host) {
  if (isGlobalMAC(mac)) {
    std::string m(mac);
    for (char& c : m) c = c == ':' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "mac:" + m;
  }
  return "ip:" + std::string(ip) + "|" + lowerAscii(unknownName(host) ? "-" : host);
}

std::string newVisitID(std::string_view time) {
  std::string digits = digitsOf(time);
  digits.resize(14, '0');
  return digits.substr(0, 8) + "-" + digits.substr(8, 6) + "-" + randomHex(8);
}

Visit visitOf(const std::vector<Row>& rows, const PCInfo& pc) {
  Visit v;
  v.ID = pc.Visit;
  v.Site = pc.Site;
  v.Time = pc.Time;
  v.Range = pc.Rng;
  v.Base = pc.Base;
  v.PCHost = pc.Host;
  v.PCIP = pc.IP;
  for (const Row& r : rows) {
    VisitDevice d;
    d.IP = r.IP;
    d.MAC = r.MAC;
    d.Kind = r.Kind;
    d.Host = r.Host;
    d.Vendor = r.Vendor;
    d.Model = r.Model;
    d.Open = r.Ports;
    d.Label = r.Label;
    d.Floor = r.Floor;
    d.Place = r.Place;
    v.Devices.push_back(std::move(d));
  }
  return v;
}

std::string encodeVisit(const Visit& v) {
  Json j = Json::object();
  j["lanvelaVisit"] = kVisitFormat;
  j["id"] = v.ID;
  j["site"] = v.Site;
  j["time"] = v.Time;
  j["range"] = v.Range;
  j["base"] = v.Base;
  j["pcHost"] = v.PCHost;
  j["pcIP"] = v.PCIP;
  Json list = Json::array();
  for (const VisitDevice& d : v.Devices) {
    Json o = Json::object();
    o["ip"] = d.IP;
    o["mac"] = d.MAC;
    o["kind"] = d.Kind;
    o["host"] = d.Host;
    o["vendor"] = d.Vendor;
    o["model"] = d.Model;
    o["open"] = d.Open;
    o["label"] = d.Label;
    o["floor"] = d.Floor;
    o["place"] = d.Place;
    list.push_back(std::move(o));
  }
  j["devices"] = std::move(list);
  return encodeJSON(j);
}

// A visit ID names a file: only letters, digits and "-", not too long.
static bool validID(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'))
      return false;
  return true;
}

std::optional<Visit> decodeVisit(std::string_view bytes) {
  Json j;
  try {
    j = Json::parse(bytes.begin(), bytes.end());
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!j.is_object()) return std::nullopt;
  auto format = j.find("lanvelaVisit");
  if (format == j.end() || !format->is_number_integer() || format->get<int64_t>() != kVisitFormat)
    return std::nullopt;
  Visit v;
  v.ID = text(j, "id");
  v.Site = text(j, "site");
  v.Time = text(j, "time");
  if (!validID(v.ID)) return std::nullopt;
  v.Range = text(j, "range");
  v.Base = text(j, "base");
  v.PCHost = text(j, "pcHost");
  v.PCIP = text(j, "pcIP");
  auto devices = j.find("devices");
  if (devices != j.end() && !devices->is_null()) {
    if (!devices->is_array()) return std::nullopt;
    for (const Json& o : *devices) {
      if (!o.is_object()) return std::nullopt;
      VisitDevice d;
      d.IP = text(o, "ip");
      if (d.IP.empty()) return std::nullopt;
      d.MAC = text(o, "mac");
      d.Kind = text(o, "kind");
      d.Host = text(o, "host");
      d.Vendor = text(o, "vendor");
      d.Model = text(o, "model");
      auto open = o.find("open");
      if (open != o.end() && open->is_array())
        for (const Json& p : *open)
          if (p.is_number_integer() && p.get<int64_t>() > 0 && p.get<int64_t>() <= 65535)
            d.Open.push_back(static_cast<int>(p.get<int64_t>()));
      d.Label = text(o, "label");
      d.Floor = text(o, "floor");
      d.Place = text(o, "place");
      v.Devices.push_back(std::move(d));
    }
  }
  return v;
}

void compareRows(std::vector<Row>& rows, PCInfo& pc, const Visit* baseline) {
  for (Row& r : rows) {
    r.Change.clear();
    r.From.clear();
  }
  pc.HasPrev = false;
  pc.PrevTime.clear();
  pc.Baseline.clear();
  pc.NewN = pc.GoneN = pc.ChgN = pc.MovedN = 0;
  pc.Gone.clear();
  pc.GoneDev.clear();
  if (!baseline) return;
  pc.HasPrev = true;
  pc.PrevTime = baseline->Time.substr(0, 16);
  pc.Baseline = baseline->ID;

  // One stored device per address: a later entry for an address replaces
  // an earlier one.
  std::vector<VisitDevice> stored;
  {
    std::map<std::string, size_t> at;
    for (const VisitDevice& d : baseline->Devices) {
      auto [it, fresh] = at.emplace(d.IP, stored.size());
      if (fresh) stored.push_back(d);
      else stored[it->second] = d;
    }
  }
  std::map<std::string, size_t> byIP;
  std::map<std::string, std::vector<size_t>> byMAC;
  for (size_t i = 0; i < stored.size(); ++i) {
    byIP[stored[i].IP] = i;
    if (isGlobalMAC(stored[i].MAC)) byMAC[identityOf("", stored[i].MAC, "")].push_back(i);
  }
  std::vector<bool> used(stored.size(), false);
  std::vector<bool> done(rows.size(), false);

  // A globally administered MAC names its device wherever it is: first at
  // its stored address, then at another one.
  for (int moved = 0; moved < 2; ++moved) {
    for (size_t r = 0; r < rows.size(); ++r) {
      if (done[r] || !isGlobalMAC(rows[r].MAC)) continue;
      auto it = byMAC.find(identityOf("", rows[r].MAC, ""));
      if (it == byMAC.end()) continue;
      for (size_t s : it->second) {
        if (used[s] || (!moved && stored[s].IP != rows[r].IP)) continue;
        used[s] = done[r] = true;
        if (stored[s].IP != rows[r].IP) {
          rows[r].Change = "IP변경";
          rows[r].From = stored[s].IP;
          ++pc.MovedN;
        }
        break;
      }
    }
  }
  // Without such a MAC a device is known by its address and its name.
  for (size_t r = 0; r < rows.size(); ++r) {
    if (done[r]) continue;
    Row& row = rows[r];
    auto at = byIP.find(row.IP);
    if (at != byIP.end() && !used[at->second]) {
      const VisitDevice& s = stored[at->second];
      const bool macsDiffer = !unknownMAC(s.MAC) && !unknownMAC(row.MAC) && s.MAC != row.MAC;
      const bool bothNamed = !unknownName(s.Host) && !unknownName(row.Host);
      const bool sameName = bothNamed && equalsNoCase(s.Host, row.Host);
      const bool namesAgree = !bothNamed || sameName;
      // A MAC the device makes up itself (a phone's private address) may
      // be new at every visit: its name tells.
      const bool madeUp = !isGlobalMAC(s.MAC) && !isGlobalMAC(row.MAC) && sameName;
      if ((!macsDiffer && namesAgree) || (macsDiffer && madeUp)) {
        used[at->second] = done[r] = true;
        continue;
      }
      if (macsDiffer) {
        // The device at this address was replaced.
        used[at->second] = done[r] = true;
        row.Change = "MAC변경";
        ++pc.ChgN;
        continue;
      }
    }
    row.Change = "신규";
    ++pc.NewN;
    done[r] = true;
  }
  for (size_t s = 0; s < stored.size(); ++s) {
    if (used[s]) continue;
    ++pc.GoneN;
    pc.Gone.push_back(goneText(stored[s]));
    const VisitDevice& d = stored[s];
    pc.GoneDev.push_back({d.IP, d.MAC, d.Kind, d.Host, d.Vendor, d.Label});
  }
}

void applyLabels(std::vector<Row>& rows, const Labels& labels) {
  for (Row& r : rows) {
    auto it = labels.find(identityOf(r.IP, r.MAC, r.Host));
    if (it == labels.end() && !isGlobalMAC(r.MAC)) {
      // A device known by address and name whose name was not read this
      // time, or is read now for the first time.
      const std::string prefix = "ip:" + r.IP + "|";
      const std::string name = lowerAscii(unknownName(r.Host) ? "-" : r.Host);
      for (auto c = labels.lower_bound(prefix); c != labels.end() && c->first.starts_with(prefix); ++c) {
        const std::string other = c->first.substr(prefix.size());
        if (other == "-" || name == "-") {
          it = c;
          break;
        }
      }
    }
    if (it == labels.end()) continue;
    r.Label = it->second.Label;
    r.Floor = it->second.Floor;
    r.Place = it->second.Place;
  }
}

std::string clientKey(std::string_view name) {
  std::string out;
  const std::string valid = toValidUtf8(name);
  for (unsigned char c : valid) {
    if (c < 0x80) {
      if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) out += static_cast<char>(c);
      else if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
      // blanks, punctuation and control characters do not count
      continue;
    }
    out += static_cast<char>(c);
  }
  return out;
}

HistoryFolder historyFolder() {
  const std::string local = localHistory();
  const std::string shared = settings().HistoryDir;
  if (shared.empty()) {
    fs::path failed;
    makeDirs(pathOf(local), &failed);
    return {local, ""};
  }
  if (reachable(shared)) {
    // Once each time the folder is reached anew, not on every request: the
    // local folder only gains what waits while the shared one is away.
    if (local != shared && caughtUp(shared) != shared) copyWaiting(local, shared);
    return {shared, ""};
  }
  caughtUp("");
  fs::path failed;
  makeDirs(pathOf(local), &failed);
  char buf[sizeof kUnreachable + 1024];
  std::snprintf(buf, sizeof buf, kUnreachable, shared.substr(0, 1000).c_str());
  return {local, buf};
}

std::vector<Visit> loadVisits(const std::string& dir, const std::string& site) {
  std::vector<Visit> visits;
  std::set<std::string> ids;
  for (const fs::path& file : jsonFiles(visitsDir(dir, site))) {
    auto bytes = readSmallFile(file);
    if (!bytes) continue;
    auto v = decodeVisit(*bytes);
    // A visit is found by its file name; a file renamed by hand keeps its
    // own ID.
    if (!v || !ids.insert(v->ID).second) continue;
    if (v->Site.empty()) v->Site = site;
    visits.push_back(std::move(*v));
  }
  if (auto stored = readSnapshot(dir, site)) {
    if (stored->snap.Visit.empty() || !ids.count(stored->snap.Visit)) {
      Visit legacy = legacyVisit(stored->snap, site, stored->bytes);
      if (!stored->snap.Visit.empty()) legacy.ID = stored->snap.Visit;
      if (ids.insert(legacy.ID).second) visits.push_back(std::move(legacy));
    }
  }
  std::stable_sort(visits.begin(), visits.end(), [](const Visit& a, const Visit& b) {
    return a.Time != b.Time ? a.Time < b.Time : a.ID < b.ID;
  });
  return visits;
}

FileError saveVisit(const std::string& dir, const Visit& visit, std::string_view written) {
  if (!validID(visit.ID))
    return {visit.ID, std::make_error_code(std::errc::invalid_argument)};
  const fs::path folder = visitsDir(dir, visit.Site);
  // A history file from before visits were kept becomes a visit before it
  // is replaced.
  std::optional<StoredSnapshot> stored = readSnapshot(dir, visit.Site);
  if (stored && stored->snap.Visit.empty()) {
    Visit legacy = legacyVisit(stored->snap, visit.Site, stored->bytes);
    const fs::path file = folder / pathOf(legacy.ID + ".json");
    std::error_code exists;
    if (!fs::exists(file, exists)) {
      if (std::error_code ec = writeOnce(file, encodeVisit(legacy))) return {textOf(file), ec};
    }
  }
  const fs::path file = folder / pathOf(visit.ID + ".json");
  if (std::error_code ec = writeOnce(file, encodeVisit(visit))) return {textOf(file), ec};
  if (stored && !stored->snap.Visit.empty() && stored->snap.Visit > visit.ID) return {};
  Snapshot snap;
  snap.Site = visit.Site;
  snap.Visit = visit.ID;
  snap.Time = written.empty() ? localTimeText().substr(0, 16) : std::string(written);
  for (const VisitDevice& d : visit.Devices) snap.Devices.push_back({d.IP, d.MAC, d.Kind, d.Host, d.Model});
  // The visit is kept; a latest-survey file that stays busy (another
  // program reading or replacing it) is brought up to date by the next save.
  replaceWhole(pathOf(histPathIn(dir, visit.Site)), encodeSnapshot(snap), kFilePerms);
  return {};
}

Labels loadLabels(const std::string& dir, const std::string& site) {
  struct Edit {
    std::string key, order;
    LabelEntry entry;
  };
  std::vector<Edit> edits;
  for (const fs::path& file : jsonFiles(labelsDir(dir, site))) {
    auto bytes = readSmallFile(file);
    if (!bytes) continue;
    Json j;
    try {
      j = Json::parse(*bytes);
    } catch (const std::exception&) {
      continue;
    }
    if (!j.is_object()) continue;
    Edit e;
    e.key = text(j, "key");
    if (e.key.empty()) continue;
    e.entry = {text(j, "label"), text(j, "floor"), text(j, "place"), text(j, "time")};
    // The file name starts with the edit's clock reading: it orders edits
    // of the same second.
    e.order = e.entry.Time + "|" + textOf(file.filename());
    edits.push_back(std::move(e));
  }
  std::stable_sort(edits.begin(), edits.end(),
                   [](const Edit& a, const Edit& b) { return a.order < b.order; });
  Labels labels;
  for (Edit& e : edits) {
    if (e.entry.Label.empty() && e.entry.Floor.empty() && e.entry.Place.empty())
      labels.erase(e.key);  // cleared
    else
      labels[e.key] = std::move(e.entry);
  }
  return labels;
}

FileError saveLabel(const std::string& dir, const std::string& site,
                    const std::string& identity, const LabelEntry& entry) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%020lld", static_cast<long long>(micros));
  const fs::path file = labelsDir(dir, site) / pathOf(std::string(stamp) + "-" + randomHex(4) + ".json");
  Json j = Json::object();
  j["key"] = identity;
  j["label"] = entry.Label;
  j["floor"] = entry.Floor;
  j["place"] = entry.Place;
  j["time"] = entry.Time;
  j["site"] = site;
  return {textOf(file), writeOnce(file, encodeJSON(j))};
}

std::vector<std::string> historyClients(const std::string& dir) {
  std::set<std::string> names;
  auto add = [&](std::string name) {
    if (!trimUnicodeSpace(name).empty()) names.insert(std::move(name));
  };
  for (const fs::path& file : jsonFiles(pathOf(dir))) {
    auto bytes = readSmallFile(file);
    std::optional<Snapshot> snap = bytes ? decodeSnapshot(*bytes) : std::nullopt;
    if (snap) add(snap->Site.empty() ? textOf(file.stem()) : snap->Site);
  }
  // A client whose visits came without their latest-survey file (copied
  // by hand, or its write was refused): the name its newest visit gives.
  std::error_code ec;
  for (fs::directory_iterator it(pathOf(dir), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_directory(kind) || textOf(it->path().extension()) != kVisitsTail) continue;
    std::vector<fs::path> files = jsonFiles(it->path());
    for (auto f = files.rbegin(); f != files.rend(); ++f) {
      auto bytes = readSmallFile(*f);
      if (std::optional<Visit> v = bytes ? decodeVisit(*bytes) : std::nullopt; v && !v->Site.empty()) {
        add(v->Site);
        break;
      }
    }
  }
  return {names.begin(), names.end()};
}

void compareWithHistory(std::vector<Row>& rows, PCInfo& pc) {
  HistoryFolder folder = historyFolder();
  pc.HistWarn = folder.Warn;
  std::vector<Visit> visits = loadVisits(folder.Dir, pc.Site);
  applyLabels(rows, loadLabels(folder.Dir, pc.Site));
  compareRows(rows, pc, visits.empty() ? nullptr : &visits.back());
  // A survey that found nothing (a loose cable, a wrong range) is no
  // visit: the next survey compares with the last one that found something.
  if (rows.empty()) return;
  // The history file says when it was written; the visit, when the survey
  // started.
  const std::string now = localTimeText();
  pc.Visit = newVisitID(pc.Time.empty() ? now : pc.Time);
  Visit visit = visitOf(rows, pc);
  if (visit.Time.empty()) visit.Time = now;
  FileError err = saveVisit(folder.Dir, visit, now.substr(0, 16));
  const std::string local = localHistory();
  if (err && folder.Dir != local) {
    // The shared folder went away between the look and the write.
    caughtUp("");
    if (!saveVisit(local, visit, now.substr(0, 16))) {
      char buf[sizeof kUnreachable + 1024];
      std::snprintf(buf, sizeof buf, kUnreachable, folder.Dir.substr(0, 1000).c_str());
      pc.HistWarn = buf;
      return;
    }
  }
  if (err) pc.HistWarn = "조사 기록을 저장하지 못했습니다: " + err.text();
}

}  // namespace lanvela
