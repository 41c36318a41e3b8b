#include "survey/history.h"

#include <cctype>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "platform/env.h"
#include "platform/path.h"

namespace lanvela {

namespace {

namespace fs = std::filesystem;

std::string localTime(const char* format) {
  std::tm tm = platform::env().LocalTime();
  char buf[64];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

// A member by exact key, else by key ignoring letter case; null when absent.
const Json* member(const Json& obj, const std::string& key) {
  auto it = obj.find(key);
  if (it != obj.end()) return &*it;
  for (auto m = obj.begin(); m != obj.end(); ++m)
    if (equalsNoCase(m.key(), key)) return &*m;
  return nullptr;
}

// A text member; false when it has another type. Null leaves it empty.
bool takeText(const Json& obj, const char* key, std::string& field) {
  const Json* v = member(obj, key);
  if (!v || v->is_null()) return true;
  if (!v->is_string()) return false;
  field = v->get<std::string>();
  return true;
}

// Whether Windows takes a file of this name for a device: the part before
// the first dot, blanks around it ignored, in any letter case, is CON, PRN,
// AUX, NUL, CONIN$, CONOUT$, or COM or LPT with one digit (0 to 9, or the
// superscripts 1 to 3, which Windows counts as digits there).
bool isDeviceName(std::string_view name) {
  std::string stem(trimAsciiSpace(name.substr(0, name.find('.'))));
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (stem == device) return true;
  const std::string_view head = std::string_view(stem).substr(0, 3);
  if (head != "COM" && head != "LPT") return false;
  const std::string_view digit = std::string_view(stem).substr(3);
  if (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') return true;
  return digit == "\u00B9" || digit == "\u00B2" || digit == "\u00B3";
}

}  // namespace

std::string histDir() {
  fs::path dir = pathOf(appDataDir()) / "history";
  fs::path failed;
  makeDirs(dir, &failed);
  return textOf(dir);
}

namespace {

// Existing history files are found by these names: the client name is
// cleaned, never trimmed, and only an ASCII-blank one is "미지정".
std::string fileNameOf(std::string_view clean) {
  if (trimAsciiSpace(clean).empty()) return "미지정.json";
  std::string name(clean);
  if (isDeviceName(name)) name.insert(0, "_");
  // Windows drops trailing dots and blanks from a file name; ".json" keeps
  // the client name's own.
  return name + ".json";
}

// The longest name replaceWhole gives its temporary file beside the
// history file adds: a dot, its counter, a dash, 16 hex digits and ".tmp".
constexpr std::string_view kTemporaryTail = ".18446744073709551615-0123456789abcdef.tmp";

}  // namespace

std::string histName(const std::string& site) { return fileNameOf(fileNameText(site)); }

// A client name too long for the folder is cut at a code point, so that the
// history file and its temporary file both fit; the same name always gives
// the same file.
std::string histPath(const std::string& site) { return histPathIn(histDir(), site); }

std::string histPathIn(const std::string& dir, const std::string& site, size_t reserve) {
  const std::string clean = fileNameText(site);
  const std::string tail = std::string(kTemporaryTail) + std::string(reserve, 'x');
  std::string_view kept = platform::longestFitting(clean, [&](std::string_view cut) {
    return platform::pathFits(dir, fileNameOf(cut) + tail);
  });
  return textOf(pathOf(dir) / pathOf(fileNameOf(kept)));
}

std::optional<Snapshot> decodeSnapshot(const std::string& text) {
  Json j;
  try {
    j = Json::parse(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  Snapshot snap;
  if (j.is_null()) return snap;
  if (!j.is_object()) return std::nullopt;
  if (!takeText(j, "time", snap.Time)) return std::nullopt;
  // Members of later versions: a wrong type there costs nothing.
  if (!takeText(j, "site", snap.Site)) snap.Site.clear();
  if (!takeText(j, "visit", snap.Visit)) snap.Visit.clear();
  const Json* devices = member(j, "devices");
  if (devices && !devices->is_null()) {
    if (!devices->is_array()) return std::nullopt;
    for (const Json& d : *devices) {
      SnapDevice dev;
      if (!d.is_null()) {
        if (!d.is_object()) return std::nullopt;
        if (!takeText(d, "ip", dev.IP) || !takeText(d, "mac", dev.MAC) ||
            !takeText(d, "kind", dev.Kind) || !takeText(d, "host", dev.Host) ||
            !takeText(d, "model", dev.Model))
          return std::nullopt;
      }
      snap.Devices.push_back(std::move(dev));
    }
  }
  return snap;
}

std::optional<Snapshot> loadSnapshot(const std::string& site) {
  std::ifstream in(pathOf(histPath(site)), std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return decodeSnapshot(ss.str());
}

std::string encodeSnapshot(const Snapshot& snap) {
  Json j = Json::object();
  j["time"] = snap.Time;
  if (snap.Devices.empty()) {
    j["devices"] = nullptr;
  } else {
    Json list = Json::array();
    for (const auto& d : snap.Devices) {
      Json o = Json::object();
      o["ip"] = d.IP;
      o["mac"] = d.MAC;
      o["kind"] = d.Kind;
      o["host"] = d.Host;
      o["model"] = d.Model;
      list.push_back(std::move(o));
    }
    j["devices"] = std::move(list);
  }
  if (!snap.Site.empty()) j["site"] = snap.Site;
  if (!snap.Visit.empty()) j["visit"] = snap.Visit;
  return encodeJSON(j);
}

FileError saveSnapshot(const std::string& site, const std::vector<Row>& rows) {
  Snapshot snap;
  snap.Time = localTime("%Y-%m-%d %H:%M");
  for (const Row& r : rows) snap.Devices.push_back({r.IP, r.MAC, r.Kind, r.Host, r.Model});
  const std::string path = histPath(site);
  // Written beside and put in its place, so an interrupted write never
  // costs the previous survey.
  return {path, replaceWhole(pathOf(path), encodeSnapshot(snap), kFilePerms)};
}

}  // namespace lanvela
