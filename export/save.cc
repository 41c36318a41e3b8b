#include "export/save.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>
#include <utility>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "export/report.h"
#include "export/xlsx.h"
#include "platform/env.h"
#include "platform/path.h"
#include "survey/store.h"
#include "survey/visits.h"

namespace lanvela {

namespace {

namespace fs = std::filesystem;

constexpr char kNoResult[] = "스캔 결과가 없습니다";
constexpr char kLedgerName[] = "거래처대장_전체.csv";
// Beside the ledger: its lines of the saves made while another program held
// it, whole lines in the order of the saves, until a save can write them.
constexpr char kPendingName[] = "거래처대장_전체.csv.pending";
constexpr char kLedgerHeld[] =
    "대장 파일이 다른 프로그램(Excel 등)에서 열려 있어 대장에 추가하지 못했습니다. "
    "이번 목록은 보관해 두었다가, 대장을 닫은 뒤 다음에 저장할 때 함께 추가합니다.";
// The files of an output folder, in the order they are written.
constexpr const char* kFolderFiles[] = {"IP정리표.xlsx", "장비목록.csv", "요약.txt",
                                        "조사기록.json"};
constexpr char kLedgerHeader[] =
    "거래처,조사일시,IP,호스트명,제조사,장비추정,OS추정,열린포트,보안경고,MAC,상태,변동\r\n";

std::string ledgerLine(const Row& r, const PCInfo& pc) {
  const std::string* fields[] = {&pc.Site, &pc.Time, &r.IP,   &r.Host,
                                 &r.Vendor, &r.Kind, &r.OS,   &r.Open,
                                 &r.Warn,   &r.MAC,  &r.Stat, &r.Change};
  std::string text;
  for (const std::string* f : fields) {
    if (f != fields[0]) text += ',';
    text += f == &r.Host || f == &r.Vendor ? csvText(*f) : csvField(*f);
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

// Whether a folder named name in base, with each of its files, stays within
// what the file calls take.
bool folderFits(const std::string& base, const std::string& name) {
  const std::string dir = joinPath(base, name);
  for (const char* file : kFolderFiles)
    if (!platform::pathFits(dir, file)) return false;
  return true;
}

std::string failure(const fs::path& file, const std::error_code& err) {
  return textOf(file) + ": " + err.message();
}

// The whole file; "" when it is missing.
std::error_code readIfThere(const fs::path& file, std::string* text) {
  text->clear();
  std::error_code ec;
  if (!fs::exists(file, ec)) return ec;
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  std::ostringstream all;
  if (in) all << in.rdbuf();
  if (!in || in.bad()) return std::error_code(errno ? errno : EIO, std::generic_category());
  *text = std::move(all).str();
  return {};
}

// Appends lines to the ledger (a new ledger gets the byte-order mark and the
// header line first), then runs then. All or nothing: when any byte fails,
// or then does, the ledger is cut back to its length before (a ledger this
// append created is removed). "" or the path and the system's text.
std::string appendLines(const fs::path& file, const std::string& lines,
                        const std::function<std::string()>& then) {
  std::error_code ec;
  const bool existed = fs::exists(file, ec) && !ec;
  FileWriter out;
  std::error_code err = out.open(file, std::ios::app);
  if (err) return failure(file, err);
  const std::uintmax_t before = out.startLength();
  const bool created = !existed && before == 0;
  std::string text;
  if (created) {
    fs::permissions(file, kFilePerms, ec);
    text.append(kBOM).append(kLedgerHeader);
  } else if (before > 0 && !endsWithLineEnd(file, before)) {
    text += "\r\n";  // a line cut short earlier is not joined to the next
  }
  text += lines;
  out.write(text);
  err = out.close();
  std::string failed = err ? failure(file, err) : then();
  if (failed.empty()) return failed;
  // All or nothing: the ledger goes back to what it was. A ledger this
  // append created goes, so that the next one writes the header again.
  std::error_code undone;
  if (created) {
    fs::remove(file, undone);
  } else {
    fs::resize_file(file, before, undone);
  }
  if (undone) failed += " (" + undone.message() + ")";
  return failed;
}

Json errorReply(const std::string& err) { return jsonMap({{"ok", false}, {"err", err}}); }

// Saves run one after another, so that two first saves cannot both write
// the ledger's header. Taken before the result store's lock, never while
// it is held.
std::mutex& saveMutex() {
  static std::mutex mu;
  return mu;
}

Json save() {
  auto [pc, rows] = lastScan();
  if (pc.IP.empty()) {
    // Its text is fixed: ok before err.
    Json refused = Json::object();
    refused["ok"] = false;
    refused["err"] = kNoResult;
    return refused;
  }
  const std::string base = outputBase();
  const fs::path folder =
      pathOf(base) / pathOf(outputFolderName(base, pc, platform::env().LocalTime()));
  fs::path failed = folder;
  if (std::error_code ec = makeDirs(folder, &failed)) {
    return errorReply(textOf(failed) + ": " + ec.message());
  }
  const fs::path workbook = folder / pathOf(kFolderFiles[0]);
  if (FileError err = writeIPListXLSX(textOf(workbook), rows, pc))
    return errorReply("xlsx: " + err.text());
  // The visit goes with the folder, so that another PC can take the
  // client's history from it (labels included).
  const std::pair<const char*, std::string> texts[] = {
      {kFolderFiles[1], buildCSV(rows)},
      {kFolderFiles[2], buildTXT(rows, pc)},
      {kFolderFiles[3], encodeVisit(visitOf(rows, pc))}};
  for (const auto& [name, bytes] : texts) {
    if (FileError written = writeWholeFile(textOf(folder / pathOf(name)), bytes))
      return errorReply(written.text());
  }
  LedgerAppend ledger = appendLedger(rows, pc);
  if (!ledger.err.empty()) return errorReply(ledger.err);
  storeSavePaths(textOf(workbook), ledger.path);
  std::map<std::string, Json> reply = {
      {"folder", textOf(folder)}, {"ledger", ledger.path}, {"ok", true}};
  if (ledger.held) reply["warn"] = kLedgerHeld;
  return jsonMap(reply);
}

void reveal(const std::string& path) {
  if (!path.empty()) openExplorer(path);
}

}  // namespace

std::string sanitize(std::string_view name) {
  const std::string out = fileNameText(name);
  std::string_view trimmed = trimUnicodeSpace(out);
  return trimmed.empty() ? "미지정" : std::string(trimmed);
}

void openExplorer(const std::string& path) {
  platform::env().RevealInFileManager(path);
}

std::string outputBase() {
  auto& env = platform::env();
  std::string desktop = env.DesktopDir();
  return env.Exists(desktop) ? desktop : env.HomeDir();
}

std::string nameStamp(const std::tm& now) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d", now.tm_year + 1900,
                now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min);
  return stamp;
}

std::string outputFolderName(const std::string& base, const PCInfo& pc, const std::tm& now) {
  const std::string site = sanitize(pc.Site);
  const std::string stamp = nameStamp(now);
  auto name = [&](std::string_view client, std::string_view host) {
    return "망IP조사_" + std::string(client) + "_" + std::string(host) + "_" + stamp;
  };
  std::string_view host = pc.Host;
  std::string_view client = platform::longestFitting(
      site, [&](std::string_view cut) { return folderFits(base, name(cut, host)); });
  if (client.empty() && !folderFits(base, name(client, host))) {
    host = platform::longestFitting(
        host, [&](std::string_view cut) { return folderFits(base, name("", cut)); });
  }
  return name(client, host);
}

std::string fittedFileName(const std::string& dir, std::string_view head,
                           std::string_view part, std::string_view tail) {
  auto name = [&](std::string_view cut) {
    return std::string(head) + std::string(cut) + std::string(tail);
  };
  return name(platform::longestFitting(
      part, [&](std::string_view cut) { return platform::pathFits(dir, name(cut)); }));
}

std::string ledgerPath() { return textOf(pathOf(appDataDir()) / pathOf(kLedgerName)); }

LedgerAppend appendLedger(const std::vector<Row>& rows, const PCInfo& pc) {
  const fs::path dir = pathOf(appDataDir());
  const fs::path file = dir / pathOf(kLedgerName);
  const fs::path pending = dir / pathOf(kPendingName);
  LedgerAppend result{textOf(file), "", false};
  std::error_code ec;
  const bool hadPending = fs::exists(pending, ec);
  std::string lines;
  if (std::error_code err = readIfThere(pending, &lines)) {
    result.err = failure(pending, err);
    return result;
  }
  for (const Row& r : rows) lines += ledgerLine(r, pc);

  // Another program (a spreadsheet) holding the ledger: the lines wait
  // beside it, replaced whole so that they are all there or none.
  auto& env = platform::env();
  auto keep = [&] {
    if (lines.empty()) return result;
    if (std::error_code err = replaceWhole(pending, lines, kFilePerms)) {
      result.err = failure(pending, err);
    } else {
      result.held = true;
    }
    return result;
  };
  if (env.HeldByAnotherProgram(result.path)) return keep();
  result.err = appendLines(file, lines, [&]() -> std::string {
    std::error_code err;
    if (hadPending && !fs::remove(pending, err) && err) return failure(pending, err);
    return "";
  });
  // Taken between the question and the write.
  if (!result.err.empty() && env.HeldByAnotherProgram(result.path)) {
    result.err.clear();
    return keep();
  }
  return result;
}

Json saveLastSurvey() {
  std::lock_guard<std::mutex> lock(saveMutex());
  return save();
}

void revealLastWorkbook() { reveal(lastWorkbookPath()); }

void revealLastLedger() { reveal(lastLedgerPath()); }

}  // namespace lanvela
