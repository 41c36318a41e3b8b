#include "export/save.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <utility>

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

// Whether the file of the given length ends with a line feed; true when it
// cannot be read, so that nothing is added on a guess.
bool endsWithLineEnd(const fs::path& file, std::uintmax_t length) {
  std::ifstream in(file, std::ios::binary);
  char last = '\n';
  in.seekg(static_cast<std::streamoff>(length) - 1);
  in.get(last);
  return !in || last == '\n';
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
  const std::pair<const char*, std::string> texts[] = {
      {"장비목록.csv", buildCSV(rows)}, {"요약.txt", buildTXT(rows, pc)}};
  for (const auto& [name, bytes] : texts) {
    err = writeWholeFile(textOf(folder / pathOf(name)), bytes);
    if (!err.empty()) {
      replyError(res, err);
      return;
    }
  }
  LedgerAppend ledger = appendLedger(rows, pc);
  if (!ledger.err.empty()) {
    replyError(res, ledger.err);
    return;
  }
  storeSavePaths(textOf(workbook), ledger.path);
  writeJSON(res, jsonMap({{"folder", textOf(folder)}, {"ledger", ledger.path}, {"ok", true}}));
}

void reveal(const std::string& path, httplib::Response& res) {
  if (!path.empty()) openExplorer(path);
  res.set_content(R"({"ok":true})", "text/plain; charset=utf-8");
}

}  // namespace

std::string sanitize(std::string_view name) {
  std::string out = toValidUtf8(name);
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

LedgerAppend appendLedger(const std::vector<Row>& rows, const PCInfo& pc) {
  const fs::path file = pathOf(appDataDir()) / pathOf(kLedgerName);
  LedgerAppend result{textOf(file), ""};
  std::error_code ec;
  const bool existed = fs::exists(file, ec) && !ec;
  FileWriter out;
  std::error_code err = out.open(file, std::ios::app);
  if (err) {
    result.err = result.path + ": " + err.message();
    return result;
  }
  const std::uintmax_t before = out.startLength();
  const bool created = !existed && before == 0;
  std::string text;
  if (created) {
    fs::permissions(file, kFilePerms, ec);
    text.append(kBOM).append(kLedgerHeader);
  } else if (before > 0 && !endsWithLineEnd(file, before)) {
    text += "\r\n";  // a line cut short earlier is not joined to the next
  }
  for (const Row& r : rows) text += ledgerLine(r, pc);
  out.write(text);
  err = out.close();
  if (!err) return result;
  // All or nothing: the ledger goes back to what it was. A ledger this
  // append created goes, so that the next one writes the header again.
  std::error_code undone;
  if (created) {
    fs::remove(file, undone);
  } else {
    fs::resize_file(file, before, undone);
  }
  result.err = result.path + ": " + err.message();
  if (undone) result.err += " (" + undone.message() + ")";
  return result;
}

void saveHandler(const httplib::Request&, httplib::Response& res) {
  touch();
  res.set_header("Content-Type", "application/json; charset=utf-8");
  std::lock_guard<std::mutex> lock(saveMutex());
  try {
    save(res);
  } catch (const std::exception& e) {
    // No memory left.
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
