#include "export/save.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "export/report.h"
#include "base/files.h"
#include "base/json.h"
#include "platform/env.h"
#include "platform/path.h"
#include "survey/store.h"
#include "survey/visits.h"

namespace lanvela {
namespace {

namespace fs = std::filesystem;

constexpr char kLedgerHead[] =
    "\xEF\xBB\xBF"
    "거래처,조사일시,IP,호스트명,제조사,장비추정,OS추정,열린포트,보안경고,MAC,상태,변동\r\n";

// Folders and the clock of the test; reveals are recorded, not started.
class FakeEnv : public platform::EnvWrapper {
 public:
  FakeEnv() : EnvWrapper(platform::Env::Default()) {}
  std::string HomeDir() override { return home; }
  // The profile's Desktop unless the system names another (a moved one).
  std::string DesktopDir() override {
    return desktop.empty() ? textOf(pathOf(home) / "Desktop") : desktop;
  }
  std::string ConfigDir() override { return config; }
  bool HeldByAnotherProgram(const std::string& path) override {
    return std::find(held.begin(), held.end(), path) != held.end();
  }
  std::tm LocalTime() override {
    if (holdClock) {  // lets overlapping saves show themselves
      int n = ++inClock;
      for (int seen = maxInClock; n > seen && !maxInClock.compare_exchange_weak(seen, n);) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      --inClock;
    }
    return now;
  }
  void RevealInFileManager(const std::string& path) override {
    std::lock_guard<std::mutex> lock(mu);
    reveals.push_back(path);
  }
  std::vector<std::string> revealed() {
    std::lock_guard<std::mutex> lock(mu);
    return reveals;
  }

  std::string home, desktop, config;
  std::vector<std::string> held;  // set before the saves that ask
  std::tm now{};
  bool holdClock = false;
  std::atomic<int> inClock{0}, maxInClock{0};
  std::mutex mu;
  std::vector<std::string> reveals;
};

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

unsigned mode(const fs::path& p) {
  return static_cast<unsigned>(fs::status(p).permissions() & fs::perms::mask);
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1))
    ++n;
  return n;
}

Row row(std::string ip, std::string host, std::string note = "") {
  Row r;
  r.IP = std::move(ip);
  r.MAC = "00-1A-2B-3C-4D-5E";
  r.Vendor = "ipTIME";
  r.Kind = "공유기/네트워크";
  r.OS = "Linux/기기";
  r.Open = "80(HTTP)";
  r.Host = std::move(host);
  r.Stat = "응답";
  r.Note = std::move(note);
  return r;
}

PCInfo header(std::string site) {
  PCInfo pc;
  pc.Site = std::move(site);
  pc.Time = "2025-03-14 09:05:07";
  pc.Host = "FIELD-PC";
  pc.User = "OFFICE\\kim";
  pc.OS = "Windows";
  pc.IP = "192.168.10.100";
  pc.Gateway = "192.168.10.1";
  pc.Adapter = "이더넷";
  pc.PublicIP = "(조회 실패)";
  pc.Base = "192.168.10";
  pc.Rng = "192.168.10.1 ~ 192.168.10.254";
  pc.Visit = "20250314-090507-1a2b3c4d";
  return pc;
}

// The files of an output folder.
const char* const kFiles[] = {"IP정리표.xlsx", "장비목록.csv", "요약.txt", "조사기록.json"};

class Save : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() /
           ("lanvela-save-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir_ / "home" / "Desktop");
    env_.home = textOf(dir_ / "home");
    env_.config = textOf(dir_ / "config");
    env_.now.tm_year = 125;
    env_.now.tm_mon = 2;
    env_.now.tm_mday = 14;
    env_.now.tm_hour = 9;
    env_.now.tm_min = 5;
    env_.now.tm_sec = 7;
  }
  void TearDown() override {
    fs::remove_all(dir_);
  }
  // The reply's text as "/save" writes it.
  std::string save() { return encodeJSON(saveLastSurvey()); }
  fs::path desktop() const { return dir_ / "home" / "Desktop"; }
  fs::path ledger() const { return dir_ / "config" / "Lanvela" / pathOf("거래처대장_전체.csv"); }
  fs::path folder(const std::string& site) const {
    return desktop() / pathOf("망IP조사_" + site + "_FIELD-PC_20250314_0905");
  }

  fs::path dir_;
  FakeEnv env_;
  platform::ScopedEnvForTesting installed_{&env_};
};

// Runs first: nothing has been saved in this process yet.
TEST_F(Save, OpenBeforeAnySaveRevealsNothing) {
  revealLastWorkbook();
  revealLastLedger();
  EXPECT_TRUE(env_.revealed().empty());
}

TEST_F(Save, RefusedWithoutASurveyAddress) {
  // Before any scan, and after a typed range on a PC without an address.
  for (bool withRows : {false, true}) {
    PCInfo pc = header("병원");
    pc.IP.clear();
    storeScan(pc, withRows ? std::vector<Row>{row("192.168.10.5", "nas")}
                           : std::vector<Row>{});
    std::string body = save();
    EXPECT_EQ(body, R"({"ok":false,"err":"스캔 결과가 없습니다"})");
    EXPECT_EQ(body.size(), 50u);
  }
  EXPECT_TRUE(fs::is_empty(desktop()));
  EXPECT_FALSE(fs::exists(dir_ / "config"));
}

TEST_F(Save, WritesFolderFilesAndLedger) {
  std::vector<Row> rows = {row("192.168.10.1", "gw", "게이트웨이"),
                           row("192.168.10.5", "a\"b,c")};
  rows[0].Label = "메인 공유기";
  rows[0].Floor = "1층";
  rows[0].Place = "전산실";
  PCInfo pc = header("  서울/내과:1  ");
  storeScan(pc, rows);

  std::string body = save();
  const fs::path out = folder("서울_내과_1");
  EXPECT_EQ(body, jsonMap({{"folder", textOf(out)}, {"ledger", textOf(ledger())}, {"ok", true}})
                      .dump());
  EXPECT_GT(fs::file_size(out / pathOf("IP정리표.xlsx")), 0u);
  EXPECT_EQ(readFile(out / pathOf("장비목록.csv")), buildCSV(rows));
  EXPECT_EQ(readFile(out / pathOf("요약.txt")), buildTXT(rows, pc));
  // The visit of the survey, the technician's words with its devices.
  const std::string visitText = readFile(out / pathOf("조사기록.json"));
  EXPECT_EQ(visitText, encodeVisit(visitOf(rows, pc)));
  std::optional<Visit> visit = decodeVisit(visitText);
  ASSERT_TRUE(visit.has_value()) << visitText;
  EXPECT_EQ(visit->ID, pc.Visit);
  EXPECT_EQ(visit->Site, pc.Site);
  EXPECT_EQ(visit->Time, pc.Time);
  ASSERT_EQ(visit->Devices.size(), 2u);
  EXPECT_EQ(visit->Devices[0].IP, "192.168.10.1");
  EXPECT_EQ(visit->Devices[0].Label, "메인 공유기");
  EXPECT_EQ(visit->Devices[0].Floor, "1층");
  EXPECT_EQ(visit->Devices[0].Place, "전산실");
  EXPECT_EQ(visit->Devices[1].Host, "a\"b,c");
  EXPECT_EQ(visit->Devices[1].Label + visit->Devices[1].Floor + visit->Devices[1].Place, "");
  // The site as stored, not sanitised; it needs no quotes. No label reaches
  // the ledger.
  const std::string expected =
      std::string(kLedgerHead) +
      "  서울/내과:1  ,2025-03-14 09:05:07,192.168.10.1,gw,ipTIME,"
      "공유기/네트워크,Linux/기기,80(HTTP),,00-1A-2B-3C-4D-5E,응답,\r\n"
      "  서울/내과:1  ,2025-03-14 09:05:07,192.168.10.5,\"a\"\"b,c\",ipTIME,"
      "공유기/네트워크,Linux/기기,80(HTTP),,00-1A-2B-3C-4D-5E,응답,\r\n";
  EXPECT_EQ(readFile(ledger()), expected);

  EXPECT_EQ(lastWorkbookPath(), textOf(out / pathOf("IP정리표.xlsx")));
  EXPECT_EQ(lastLedgerPath(), textOf(ledger()));
  revealLastWorkbook();
  revealLastLedger();
  EXPECT_EQ(env_.revealed(), (std::vector<std::string>{
                                 textOf(out / pathOf("IP정리표.xlsx")), textOf(ledger())}));

  // The same minute again: same folder, files replaced, devices twice.
  writeFile(out / pathOf("요약.txt"), std::string(10000, 'x'));  // longer than the summary
  EXPECT_EQ(save(), body);
  EXPECT_EQ(readFile(out / pathOf("요약.txt")), buildTXT(rows, pc));
  EXPECT_EQ(readFile(out / pathOf("조사기록.json")), visitText);
  EXPECT_EQ(std::distance(fs::directory_iterator(out), {}), 4);
  EXPECT_EQ(readFile(ledger()), expected + expected.substr(sizeof kLedgerHead - 1));
  EXPECT_EQ(std::distance(fs::directory_iterator(desktop()), {}), 1);
}

TEST_F(Save, FoldersAndFilesGetTheirModes) {
  storeScan(header("서울"), {row("192.168.10.1", "gw", "게이트웨이")});
  save();
  const fs::path out = folder("서울");
  EXPECT_EQ(mode(out), 0755u);
  EXPECT_EQ(mode(dir_ / "config" / "Lanvela"), 0755u);
  EXPECT_EQ(mode(out / pathOf("장비목록.csv")), 0644u);
  EXPECT_EQ(mode(out / pathOf("요약.txt")), 0644u);
  EXPECT_EQ(mode(out / pathOf("조사기록.json")), 0644u);
  EXPECT_EQ(mode(ledger()), 0644u);
}

TEST_F(Save, WithoutDesktopTheHomeFolderIsTheBase) {
  fs::remove(desktop());
  EXPECT_EQ(outputBase(), env_.home);
  storeScan(header("병원"), {});
  std::string body = save();
  const fs::path out = dir_ / "home" / pathOf("망IP조사_병원_FIELD-PC_20250314_0905");
  EXPECT_NE(body.find(R"("folder":)" + Json(textOf(out)).dump()), std::string::npos) << body;
  // A survey without rows still writes every file; the ledger has its header.
  for (const char* f : kFiles) EXPECT_TRUE(fs::is_regular_file(out / pathOf(f))) << f;
  std::optional<Visit> visit = decodeVisit(readFile(out / pathOf("조사기록.json")));
  ASSERT_TRUE(visit.has_value());
  EXPECT_TRUE(visit->Devices.empty());
  EXPECT_EQ(readFile(ledger()), kLedgerHead);
  // Any kind of entry named Desktop counts.
  writeFile(desktop(), "");
  EXPECT_EQ(outputBase(), textOf(desktop()));
}

TEST_F(Save, FolderThatCannotBeMadeWritesNothing) {
  storeSavePaths("earlier.xlsx", "earlier.csv");
  storeScan(header("병원"), {row("192.168.10.5", "nas")});
  writeFile(folder("병원"), "a file where the folder goes");
  std::string body = save();
  std::string err = Json(textOf(folder("병원")) + ": ").dump();
  err.pop_back();  // the closing quote: the system's text follows
  EXPECT_EQ(body.rfind(R"({"err":)" + err, 0), 0u) << body;
  EXPECT_EQ(body.substr(body.size() - 13), R"(","ok":false})");
  EXPECT_FALSE(fs::exists(dir_ / "config"));
  EXPECT_EQ(lastWorkbookPath(), "earlier.xlsx");
  EXPECT_EQ(lastLedgerPath(), "earlier.csv");
}

TEST_F(Save, WorkbookFailureStopsTheSave) {
  storeSavePaths("earlier.xlsx", "earlier.csv");
  storeScan(header("병원"), {row("192.168.10.5", "nas")});
  fs::create_directories(folder("병원") / pathOf("IP정리표.xlsx"));
  std::string body = save();
  EXPECT_EQ(body.rfind(R"({"err":"xlsx: )", 0), 0u) << body;
  EXPECT_EQ(body.substr(body.size() - 13), R"(","ok":false})");
  EXPECT_FALSE(fs::exists(folder("병원") / pathOf("장비목록.csv")));
  EXPECT_FALSE(fs::exists(folder("병원") / pathOf("요약.txt")));
  EXPECT_FALSE(fs::exists(folder("병원") / pathOf("조사기록.json")));
  EXPECT_FALSE(fs::exists(ledger()));
  EXPECT_EQ(lastWorkbookPath(), "earlier.xlsx");
  EXPECT_EQ(lastLedgerPath(), "earlier.csv");
}

TEST_F(Save, LedgerThatCannotBeOpenedFailsTheSave) {
  storeSavePaths("earlier.xlsx", "earlier.csv");
  fs::create_directories(ledger());  // a folder in its place
  storeScan(header("병원"), {row("192.168.10.5", "nas")});
  std::string body = save();
  EXPECT_EQ(body, jsonMap({{"err", textOf(ledger()) + ": Is a directory"}, {"ok", false}}).dump());
  EXPECT_EQ(lastWorkbookPath(), "earlier.xlsx");
  EXPECT_EQ(lastLedgerPath(), "earlier.csv");
  EXPECT_TRUE(fs::is_empty(ledger()));
}

// A file the system takes but cannot hold a byte of (/dev/full) ends the
// save with its path and the system's text; nothing after it is written.
TEST_F(Save, AFileThatCannotBeWrittenWholeFailsTheSave) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  storeSavePaths("earlier.xlsx", "earlier.csv");
  storeScan(header("병원"), {row("192.168.10.5", "nas")});
  const fs::path out = folder("병원");
  struct {
    const char* full;
    std::vector<const char*> after;
    std::string err;
  } cases[] = {
      {"IP정리표.xlsx", {"장비목록.csv", "요약.txt", "조사기록.json"},
       "xlsx: write " + textOf(out / pathOf("IP정리표.xlsx")) + ": No space left on device"},
      {"장비목록.csv", {"요약.txt", "조사기록.json"},
       textOf(out / pathOf("장비목록.csv")) + ": No space left on device"},
      {"요약.txt", {"조사기록.json"}, textOf(out / pathOf("요약.txt")) + ": No space left on device"},
      {"조사기록.json", {}, textOf(out / pathOf("조사기록.json")) + ": No space left on device"},
  };
  for (const auto& c : cases) {
    fs::remove_all(out);
    fs::create_directories(out);
    fs::create_symlink("/dev/full", out / c.full);
    EXPECT_EQ(save(), R"({"err":")" + c.err + R"(","ok":false})") << c.full;
    for (const char* later : c.after) EXPECT_FALSE(fs::exists(out / later)) << c.full << " " << later;
    EXPECT_FALSE(fs::exists(ledger())) << c.full;
    EXPECT_EQ(lastWorkbookPath(), "earlier.xlsx");
    EXPECT_EQ(lastLedgerPath(), "earlier.csv");
  }
}

// The Desktop as the system names it, moved away from the profile.
TEST_F(Save, TheFolderGoesToTheDesktopTheSystemNames) {
  const fs::path moved = dir_ / "home" / "OneDrive" / pathOf("바탕 화면");
  env_.desktop = textOf(moved);
  EXPECT_EQ(outputBase(), env_.home);  // not there yet: the home folder
  fs::create_directories(moved);
  EXPECT_EQ(outputBase(), textOf(moved));
  storeScan(header("병원"), {row("192.168.10.5", "nas")});
  const std::string body = save();
  const fs::path out = moved / pathOf("망IP조사_병원_FIELD-PC_20250314_0905");
  EXPECT_EQ(body, jsonMap({{"folder", textOf(out)}, {"ledger", textOf(ledger())}, {"ok", true}})
                      .dump());
  EXPECT_EQ(std::distance(fs::directory_iterator(out), {}), 4);
  EXPECT_TRUE(fs::is_empty(desktop()));
}

// A client name longer than a folder name can be: the folder takes as much
// of it as fits, the ledger all of it.
TEST_F(Save, ALongClientNameIsCutToAFolderTheSystemTakes) {
  const std::string site = "병원" + std::string(300, 'a');
  storeScan(header(site), {row("192.168.10.5", "nas")});
  const Json reply = Json::parse(save());
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  const fs::path out = pathOf(reply["folder"].get<std::string>());
  EXPECT_EQ(out.parent_path(), desktop());
  const std::string name = textOf(out.filename());
  EXPECT_EQ(name.rfind("망IP조사_병원aaaa", 0), 0u) << name;
  EXPECT_LT(name.size(), site.size());
  for (const char* f : kFiles) EXPECT_GT(fs::file_size(out / pathOf(f)), 0u) << f;
  EXPECT_EQ(readFile(ledger()).find(kLedgerHead + site + ","), 0u);
}

fs::path pendingOf(const fs::path& ledger) {
  fs::path p = ledger;
  p += ".pending";
  return p;
}

std::string ledgerLines(const std::string& site, const std::vector<std::string>& ips) {
  std::string text;
  for (const std::string& ip : ips)
    text += site + ",2025-03-14 09:05:07," + ip +
            ",nas,ipTIME,공유기/네트워크,Linux/기기,80(HTTP),,00-1A-2B-3C-4D-5E,응답,\r\n";
  return text;
}

std::vector<Row> rowsAt(const std::vector<std::string>& ips) {
  std::vector<Row> rows;
  for (const std::string& ip : ips) rows.push_back(row(ip, "nas"));
  return rows;
}

constexpr char kHeldNotice[] =
    "대장 파일이 다른 프로그램(Excel 등)에서 열려 있어 대장에 추가하지 못했습니다. "
    "이번 목록은 보관해 두었다가, 대장을 닫은 뒤 다음에 저장할 때 함께 추가합니다.";

// A spreadsheet program holding the ledger: the saves go on, their lines
// wait beside the ledger, and the first save that can write it adds them
// in order, once, before its own.
TEST_F(Save, AHeldLedgerLosesNoLine) {
  storeScan(header("병원1"), rowsAt({"192.168.10.5"}));
  ASSERT_EQ(Json::parse(save())["ok"], true);
  const std::string first = readFile(ledger());
  ASSERT_EQ(first, kLedgerHead + ledgerLines("병원1", {"192.168.10.5"}));

  env_.held = {textOf(ledger())};
  // Nothing to add: nothing waits, nothing to say.
  storeScan(header("빈곳"), {});
  EXPECT_EQ(Json::parse(save()).count("warn"), 0u);
  EXPECT_FALSE(fs::exists(pendingOf(ledger())));

  storeScan(header("병원2"), rowsAt({"192.168.10.6", "192.168.10.7"}));
  EXPECT_EQ(save(), jsonMap({{"folder", textOf(folder("병원2"))},
                             {"ledger", textOf(ledger())},
                             {"ok", true},
                             {"warn", kHeldNotice}})
                        .dump());
  EXPECT_EQ(std::distance(fs::directory_iterator(folder("병원2")), {}), 4);
  EXPECT_EQ(lastLedgerPath(), textOf(ledger()));
  EXPECT_EQ(lastWorkbookPath(), textOf(folder("병원2") / pathOf("IP정리표.xlsx")));
  storeScan(header("병원3"), rowsAt({"192.168.10.8"}));
  EXPECT_EQ(Json::parse(save())["warn"], kHeldNotice);
  EXPECT_EQ(readFile(ledger()), first);
  const std::string waiting =
      ledgerLines("병원2", {"192.168.10.6", "192.168.10.7"}) + ledgerLines("병원3", {"192.168.10.8"});
  EXPECT_EQ(readFile(pendingOf(ledger())), waiting);

  env_.held.clear();
  storeScan(header("병원4"), rowsAt({"192.168.10.9"}));
  const Json reply = Json::parse(save());
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply.count("warn"), 0u);
  EXPECT_EQ(readFile(ledger()), first + waiting + ledgerLines("병원4", {"192.168.10.9"}));
  EXPECT_FALSE(fs::exists(pendingOf(ledger())));
  EXPECT_EQ(std::distance(fs::directory_iterator(ledger().parent_path()), {}), 1);
}

// Waiting lines that cannot be kept, or a ledger that fails for another
// reason: the save fails with the path and the system's text, and what was
// kept stays as it was.
TEST_F(Save, WaitingLinesAreKeptOrTheSaveFails) {
  fs::create_directories(ledger().parent_path());
  writeFile(ledger(), kLedgerHead);
  storeScan(header("병원"), rowsAt({"192.168.10.5"}));

  env_.held = {textOf(ledger())};
  fs::create_directories(pendingOf(ledger()) / "inside");  // a folder in its place
  Json reply = Json::parse(save());
  EXPECT_EQ(reply["ok"], false);
  EXPECT_EQ(reply["err"].get<std::string>().rfind(textOf(pendingOf(ledger())) + ": ", 0), 0u)
      << reply.dump();
  EXPECT_EQ(readFile(ledger()), kLedgerHead);
  fs::remove_all(pendingOf(ledger()));

  const std::string waiting = ledgerLines("병원0", {"192.168.10.4"});
  writeFile(pendingOf(ledger()), waiting);
  env_.held.clear();
  fs::remove(ledger());
  fs::create_directories(ledger() / "inside");  // the ledger cannot be opened
  reply = Json::parse(save());
  EXPECT_EQ(reply["ok"], false);
  EXPECT_EQ(reply["err"].get<std::string>().rfind(textOf(ledger()) + ": ", 0), 0u) << reply.dump();
  EXPECT_EQ(readFile(pendingOf(ledger())), waiting);

  // Once it can be, the waiting lines come first.
  fs::remove_all(ledger());
  EXPECT_EQ(Json::parse(save())["ok"], true);
  EXPECT_EQ(readFile(ledger()), kLedgerHead + waiting + ledgerLines("병원", {"192.168.10.5"}));
  EXPECT_FALSE(fs::exists(pendingOf(ledger())));
}

TEST_F(Save, LedgerHeaderOnlyWhenTheFileIsNew) {
  fs::create_directories(ledger().parent_path());
  writeFile(ledger(), "");
  LedgerAppend appended = appendLedger({row("192.168.10.5", "nas")}, header("병원"));
  EXPECT_EQ(appended.path, textOf(ledger()));
  EXPECT_EQ(appended.err, "");
  std::string text = readFile(ledger());
  EXPECT_EQ(text.rfind("병원,2025-03-14 09:05:07,192.168.10.5,nas,", 0), 0u) << text;
  EXPECT_EQ(count(text, "\r\n"), 1u);
}

// A device's name in the ledger is text, never a formula; the client's
// name is the technician's and stays as typed.
TEST_F(Save, LedgerCellsOfDeviceTextAreNeverFormulas) {
  Row r = row("192.168.10.5", "=HYPERLINK(\"http://x\")");
  r.Vendor = "@SUM(1)";
  EXPECT_EQ(appendLedger({r}, header("-병원")).err, "");
  const std::string text = readFile(ledger());
  EXPECT_NE(text.find("\r\n-병원,2025-03-14 09:05:07,192.168.10.5,"
                      "\"'=HYPERLINK(\"\"http://x\"\")\",'@SUM(1),"),
            std::string::npos)
      << text;
}

TEST_F(Save, ALineCutShortEarlierIsNotJoinedToTheNext) {
  fs::create_directories(ledger().parent_path());
  const std::string cut = std::string(kLedgerHead) + "병원,2025-03-14 09:05:07,192.168.10";
  writeFile(ledger(), cut);
  EXPECT_EQ(appendLedger({row("192.168.10.5", "nas")}, header("병원")).err, "");
  std::string text = readFile(ledger());
  EXPECT_EQ(text.rfind(cut + "\r\n병원,2025-03-14 09:05:07,192.168.10.5,nas,", 0), 0u) << text;
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST_F(Save, AppDataFallsBackToHome) {
  env_.config.clear();
  EXPECT_EQ(appDataDir(), textOf(dir_ / "home" / "Lanvela"));
  EXPECT_TRUE(fs::is_directory(dir_ / "home" / "Lanvela"));
  EXPECT_EQ(appendLedger({}, header("병원")).path,
            textOf(dir_ / "home" / "Lanvela" / pathOf("거래처대장_전체.csv")));
}

TEST_F(Save, OverlappingFirstSavesWriteOneHeader) {
  storeScan(header("병원"), {row("192.168.10.5", "nas"), row("192.168.10.6", "prn")});
  env_.holdClock = true;
  constexpr int kSaves = 6;
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kSaves; ++i) {
    threads.emplace_back([&] {
      ++ready;
      while (ready < kSaves) std::this_thread::yield();
      saveLastSurvey();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(env_.maxInClock, 1);
  std::string text = readFile(ledger());
  EXPECT_EQ(count(text, "거래처,조사일시"), 1u);
  EXPECT_EQ(count(text, "\r\n"), 1u + 2 * kSaves);
  EXPECT_EQ(text.rfind(kLedgerHead, 0), 0u);
}

TEST(Sanitize, Names) {
  struct {
    std::string in, out;
  } cases[] = {
      {"서울내과", "서울내과"},
      {"a\\b/c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
      {"////", "____"},
      {" / / ", "_ _"},
      {"    ", "미지정"},
      {"", "미지정"},
      {"\xC2\xA0" "병원\xE3\x80\x80", "병원"},  // Unicode blanks trimmed
      {"  A. B  ..", "A. B  .."},
      {std::string("a\0b", 3), "a_b"},
      {"tab\there\n", "tab_here_"},
      {"del\x7f", "del_"},
      {std::string(300, 'x'), std::string(300, 'x')},
      // Bytes that are not UTF-8 become U+FFFD first: an overlong "/" is
      // no slash, and the name is the same on every system.
      {"병원\xFF", "병원\uFFFD"},
      {"a\xC0\xAF" "b", "a\uFFFD\uFFFD" "b"},
      {"\xBA\xB4\xBF\xF8 ", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // "병원" in CP949
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize(c.in), c.out) << c.in;
}

TEST(FolderName, Format) {
  std::tm t{};
  t.tm_year = 99;
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  PCInfo pc;
  pc.Site = "a:b";
  pc.Host = "HOST-1";
  EXPECT_EQ(outputFolderName("", pc, t), "망IP조사_a_b_HOST-1_19991231_2359");
  pc.Site = "";
  t.tm_year = 125, t.tm_mon = 0, t.tm_mday = 2, t.tm_hour = 0, t.tm_min = 7;
  EXPECT_EQ(outputFolderName("", pc, t), "망IP조사_미지정_HOST-1_20250102_0007");
}

std::string repeat(const std::string& part, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += part;
  return s;
}

bool fitsWithItsFiles(const std::string& base, const std::string& name) {
  const std::string dir = joinPath(base, name);
  for (const char* f : kFiles)
    if (!platform::pathFits(dir, f)) return false;
  return true;
}

// The client part is cut first, at a code point, then the host part; what
// is kept is the most that fits.
TEST(FolderName, CutToWhatTheFileCallsTake) {
  std::tm t{};
  t.tm_year = 125, t.tm_mon = 2, t.tm_mday = 14, t.tm_hour = 9, t.tm_min = 5;
  const std::string stamp = "_20250314_0905";
  const std::string home = textOf(fs::temp_directory_path() / "home");
  const std::string desktop = joinPath(home, "Desktop");
  // A base so deep that even an empty client part leaves too little room
  // for the host's whole name.
  const std::string host = "FIELD-PC-" + std::string(40, 'h');
  auto roomy = [&](const std::string& base) {
    return fitsWithItsFiles(base, "망IP조사__" + host.substr(0, 10) + stamp);
  };
  std::string deep = desktop;
  while (roomy(joinPath(deep, std::string(100, 'd')))) deep = joinPath(deep, std::string(100, 'd'));
  while (roomy(deep + "d")) deep += "d";
  ASSERT_FALSE(fitsWithItsFiles(deep, "망IP조사__" + host + stamp));
  struct {
    std::string base, site, host;
    bool wholeSite, wholeHost;
  } cases[] = {
      {desktop, "서울 내과", "FIELD-PC", true, true},
      {desktop, repeat("가", 300), "FIELD-PC", false, true},
      {desktop, "A" + repeat("😀", 200), "FIELD-PC", false, true},
      {desktop, std::string(400, 'a'), "FIELD-PC", false, true},
      {deep, "서울 내과", host, false, false},
  };
  for (const auto& c : cases) {
    PCInfo pc;
    pc.Site = c.site;
    pc.Host = c.host;
    const std::string name = outputFolderName(c.base, pc, t);
    SCOPED_TRACE(name);
    EXPECT_TRUE(fitsWithItsFiles(c.base, name));
    ASSERT_EQ(name.rfind("망IP조사_", 0), 0u);
    ASSERT_EQ(name.substr(name.size() - stamp.size()), stamp);
    const std::string middle = name.substr(12, name.size() - 12 - stamp.size());
    const size_t bar = c.wholeHost ? middle.size() - c.host.size() - 1 : 0;
    const std::string client = middle.substr(0, bar);
    const std::string hostPart = middle.substr(bar + 1);
    // Starts of the two parts, cut between code points.
    EXPECT_EQ(c.site.rfind(client, 0), 0u);
    EXPECT_EQ(c.host.rfind(hostPart, 0), 0u);
    EXPECT_EQ(client == c.site, c.wholeSite);
    EXPECT_EQ(hostPart == c.host, c.wholeHost);
    if (!c.wholeSite) {
      // One code point more would not fit.
      const size_t more = client.size() + (static_cast<unsigned char>(c.site[client.size()]) >= 0xF0 ? 4
                                           : static_cast<unsigned char>(c.site[client.size()]) >= 0xE0 ? 3
                                                                                                      : 1);
      EXPECT_FALSE(fitsWithItsFiles(c.base, "망IP조사_" + c.site.substr(0, more) + "_" +
                                                std::string(c.host) + stamp));
    }
    if (!c.wholeHost) {
      EXPECT_EQ(client, "");
      EXPECT_FALSE(hostPart.empty());
      EXPECT_FALSE(fitsWithItsFiles(c.base, "망IP조사__" + c.host.substr(0, hostPart.size() + 1) + stamp));
    }
  }
}

}  // namespace
}  // namespace lanvela
