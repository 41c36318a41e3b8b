#include "export/save.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "export/report.h"
#include "export/xlsx.h"
#include "platform/env.h"
#include "shell/activity.h"
#include "shell/reply.h"
#include "survey/store.h"

namespace lanvela {

namespace {

namespace fs = std::filesystem;

constexpr char kNoResult[] = R"({"ok":false,"err":"스캔 결과가 없습니다"})";
constexpr char kLedgerName[] = "거래처대장_전체.csv";
constexpr char kLedgerHeader[] =
    "거래처,조사일시,IP,호스트명,제조사,장비추정,OS추정,열린포트,보안경고,MAC,상태,변동\r\n";

std::string ledgerLine(const Row& r, const PCInfo& pc) {
  const std::string* fields[] = {&pc.Site, &pc.Time, &r.IP,   &r.Host,
                                 &r.Vendor, &r.Kind, &r.OS,   &r.Open,
                                 &r.Warn,   &r.MAC,  &r.Stat, &r.Change};
  std::string text;
  for (const std::string* f : fields) {
    if (f != fields[0]) text += ',';
    text += csvField(*f);
  }
  return text + "\r\n";
}

void replyError(httplib::Response& res, const std::string& err) {
  writeJSON(res, jsonMap({{"ok", false}, {"err", err}}));
}

// Saves run one after another, so that two first saves cannot both write
// the ledger's header. Taken before the result store's lock, never while
// it is held.
std::mutex& saveMutex() {
  static std::mutex mu;
  return mu;
}

void save(httplib::Response& res) {
  auto [pc, rows] = lastScan();
  if (pc.IP.empty()) {
    res.body += kNoResult;
    return;
  }
  const fs::path folder = pathOf(outputBase()) /
                          pathOf(outputFolderName(pc, platform::env().LocalTime()));
  fs::path failed = folder;
  if (std::error_code ec = makeDirs(folder, &failed)) {
    replyError(res, textOf(failed) + ": " + ec.message());
    return;
  }
  const fs::path workbook = folder / pathOf("IP정리표.xlsx");
  std::string err = writeIPListXLSX(textOf(workbook), rows, pc);
  if (!err.empty()) {
    replyError(res, "xlsx: " + err);
    return;
  }
  writeWhole(folder / pathOf("장비목록.csv"), buildCSV(rows), kFilePerms);
  writeWhole(folder / pathOf("요약.txt"), buildTXT(rows, pc), kFilePerms);
  std::string ledger = appendLedger(rows, pc);
  storeSavePaths(textOf(workbook), ledger);
  writeJSON(res, jsonMap({{"folder", textOf(folder)}, {"ledger", ledger}, {"ok", true}}));
}

void reveal(const std::string& path, httplib::Response& res) {
  if (!path.empty()) openExplorer(path);
  res.set_content(R"({"ok":true})", "text/plain; charset=utf-8");
}

}  // namespace

std::string sanitize(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    // A control character would cut the path short or break the name.
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos ||
        u < 0x20 || u == 0x7f)
      c = '_';
  }
  std::string_view trimmed = trimUnicodeSpace(out);
  return trimmed.empty() ? "미지정" : std::string(trimmed);
}

void openExplorer(const std::string& path) {
  platform::env().RevealInFileManager(path);
}

std::string outputBase() {
  auto& env = platform::env();
  std::string home = env.HomeDir();
  std::string desktop = textOf(pathOf(home) / "Desktop");
  return env.Exists(desktop) ? desktop : home;
}

std::string appDataDir() {
  auto& env = platform::env();
  std::string base = env.ConfigDir();
  if (base.empty()) base = env.HomeDir();
  fs::path dir = pathOf(base) / "Lanvela";
  fs::path failed;
  makeDirs(dir, &failed);
  return textOf(dir);
}

std::string nameStamp(const std::tm& now) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d", now.tm_year + 1900,
                now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min);
  return stamp;
}

std::string outputFolderName(const PCInfo& pc, const std::tm& now) {
  return "망IP조사_" + sanitize(pc.Site) + "_" + pc.Host + "_" + nameStamp(now);
}

std::string appendLedger(const std::vector<Row>& rows, const PCInfo& pc) {
  const fs::path file = pathOf(appDataDir()) / pathOf(kLedgerName);
  std::error_code ec;
  bool existed = fs::exists(file, ec) && !ec;
  std::ofstream out(file, std::ios::binary | std::ios::app);
  if (!out) return "";
  if (!existed) {
    fs::permissions(file, kFilePerms, ec);
    out << kBOM << kLedgerHeader;
  }
  for (const Row& r : rows) out << ledgerLine(r, pc);
  out.close();
  return textOf(file);
}

void saveHandler(const httplib::Request&, httplib::Response& res) {
  touch();
  res.set_header("Content-Type", "application/json; charset=utf-8");
  std::lock_guard<std::mutex> lock(saveMutex());
  try {
    save(res);
  } catch (const std::exception& e) {
    // A name the system cannot take as a path, or no memory left.
    res.body.clear();
    replyError(res, e.what());
  }
}

void openFolderHandler(const httplib::Request&, httplib::Response& res) {
  touch();
  reveal(lastWorkbookPath(), res);
}

void openLedgerHandler(const httplib::Request&, httplib::Response& res) {
  touch();
  reveal(lastLedgerPath(), res);
}

}  // namespace lanvela
