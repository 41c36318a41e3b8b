#include "survey/history.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "platform/env.h"

namespace lanvela {
namespace {

namespace fs = std::filesystem;

// The configuration folder is the test's.
class ConfigEnv : public platform::EnvWrapper {
 public:
  ConfigEnv() : EnvWrapper(platform::Env::Default()) {}
  std::string ConfigDir() override { return dir; }
  std::string dir;
};

class History : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path dir =
        fs::temp_directory_path() / ("lanvela-history-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    dir_ = textOf(dir);
    env_.dir = dir_;
  }
  void TearDown() override { fs::remove_all(pathOf(dir_)); }
  static Row row(std::string ip, std::string mac, std::string kind = "기타",
                 std::string host = "-") {
    Row r;
    r.IP = std::move(ip);
    r.MAC = std::move(mac);
    r.Kind = std::move(kind);
    r.Host = std::move(host);
    return r;
  }
  void writeFile(const std::string& site, const std::string& text) {
    std::ofstream(pathOf(histPath(site)), std::ios::binary) << text;
  }
  std::string readFile(const std::string& site) {
    std::ifstream in(pathOf(histPath(site)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir_;
  ConfigEnv env_;
  platform::ScopedEnvForTesting installed_{&env_};
};

TEST_F(History, FolderAndNames) {
  EXPECT_EQ(histDir(), textOf(pathOf(dir_) / "Lanvela" / "history"));
  EXPECT_TRUE(fs::is_directory(pathOf(histDir())));
  struct {
    const char* site;
    const char* file;
  } cases[] = {
      {"A/B", "A_B.json"}, {"A?B", "A_B.json"}, {"A*B", "A_B.json"},
      {"A_B", "A_B.json"}, {"a\\b:c\"d<e>f|g", "a_b_c_d_e_f_g.json"},
      {"", "미지정.json"}, {"   ", "미지정.json"}, {" 병원 ", " 병원 .json"},
      // Unicode blanks are kept, as the names of files already written are.
      {"\u3000", "\u3000.json"}, {"\u00A0병원\u3000", "\u00A0병원\u3000.json"},
      {"..", "...json"},
      // Bytes that are not UTF-8 become U+FFFD, as on every system; an
      // overlong "/" is no slash.
      {"병원\xFF", "병원\uFFFD.json"},
      {"a\xC0\xAF" "b", "a\uFFFD\uFFFD" "b.json"},
      // Windows device names, with or without an extension, in any case.
      {"CON", "_CON.json"}, {"con", "_con.json"}, {"Com1.txt", "_Com1.txt.json"},
      {"LPT9.x", "_LPT9.x.json"}, {"nul", "_nul.json"}, {"aux.tar.gz", "_aux.tar.gz.json"},
      {"PRN ", "_PRN .json"}, {"CON .txt", "_CON .txt.json"}, {"COM0", "_COM0.json"},
      {"lpt\u00B2", "_lpt\u00B2.json"}, {"CONIN$", "_CONIN$.json"},
      {"CON:", "CON_.json"}, {"CONSOLE", "CONSOLE.json"}, {"COM10", "COM10.json"},
      {"LPT", "LPT.json"}, {"XCON", "XCON.json"}, {"병원.CON", "병원.CON.json"},
  };
  for (const auto& c : cases) EXPECT_EQ(histName(c.site), c.file) << c.site;
  EXPECT_EQ(histName(std::string("a\0b\n", 4)), "a_b_.json");
  EXPECT_EQ(histPath("A/B"), textOf(pathOf(dir_) / "Lanvela" / "history" / "A_B.json"));
}

// A client name longer than a file name can be: the history file keeps as
// much of it as fits beside its temporary file, and the client finds it
// again.
TEST_F(History, ALongClientNameIsCutToAFileTheSystemTakes) {
  std::string site = "병원";
  site.append(400, 'a');
  const std::string path = histPath(site);
  const std::string name = textOf(pathOf(path).filename());
  EXPECT_EQ(name.rfind("병원aaaa", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 5), ".json");
  EXPECT_LT(name.size(), site.size());
  EXPECT_EQ(histPath(site), path);
  EXPECT_EQ(histPath("병원a"), textOf(pathOf(histDir()) / pathOf("병원a.json")));  // short: as it was

  EXPECT_FALSE(saveSnapshot(site, {row("10.0.0.1", "-")}));
  auto snap = loadSnapshot(site);
  ASSERT_TRUE(snap);
  ASSERT_EQ(snap->Devices.size(), 1u);
  EXPECT_EQ(snap->Devices[0].IP, "10.0.0.1");
}

TEST_F(History, FirstSurveyThenTheSameDevicesAgain) {
  std::vector<Row> rows = {row("192.168.0.1", "00-11-22-33-44-55", "공유기/게이트웨이"),
                           row("192.168.0.9", "-", "기타", "nas")};
  PCInfo pc;
  pc.Site = "OO병원";
  compareWithHistory(rows, pc);
  EXPECT_FALSE(pc.HasPrev);
  EXPECT_EQ(pc.PrevTime, "");
  EXPECT_EQ(pc.NewN + pc.GoneN + pc.ChgN, 0);
  EXPECT_TRUE(pc.Gone.empty());
  for (const Row& r : rows) EXPECT_EQ(r.Change, "");

  std::string stored = readFile("OO병원");
  EXPECT_NE(stored.find(R"j("devices":[{"ip":"192.168.0.1","mac":"00-11-22-33-44-55",)j"
                        R"j("kind":"공유기/게이트웨이","host":"-","model":""},)j"),
            std::string::npos)
      << stored;
  EXPECT_EQ(stored.substr(0, 9), R"j({"time":")j");
  EXPECT_NE(stored.back(), '\n');
  auto snap = decodeSnapshot(stored);
  ASSERT_TRUE(snap);
  ASSERT_EQ(snap->Time.size(), 16u);  // 2025-02-11 14:30

  PCInfo again;
  again.Site = "OO병원";
  compareWithHistory(rows, again);
  EXPECT_TRUE(again.HasPrev);
  EXPECT_EQ(again.PrevTime, snap->Time);
  EXPECT_EQ(again.NewN + again.GoneN + again.ChgN, 0);
  for (const Row& r : rows) EXPECT_EQ(r.Change, "");
}

// The announced model is kept; a snapshot written before models were read
// has none and still compares by address and MAC.
TEST_F(History, ModelsAreKeptAndOlderSnapshotsWithoutThemStillCompare) {
  Row printer = row("192.168.0.7", "00-80-77-01-02-03", "프린터", "BRN3C2AF4");
  printer.Model = "Brother HL-L2350DW series";
  auto snap = decodeSnapshot(encodeSnapshot({"2025-02-11 14:30", {{"192.168.0.7",
      "00-80-77-01-02-03", "프린터", "BRN3C2AF4", printer.Model}}, "", ""}));
  ASSERT_TRUE(snap);
  ASSERT_EQ(snap->Devices.size(), 1u);
  EXPECT_EQ(snap->Devices[0].Model, "Brother HL-L2350DW series");

  writeFile("old", R"j({"time":"2025-02-11 14:30","devices":[)j"
                   R"j({"ip":"192.168.0.7","mac":"00-80-77-01-02-03","kind":"프린터","host":"p"},)j"
                   R"j({"ip":"192.168.0.8","mac":"AA-AA-AA-AA-AA-08","kind":"기타","host":"-"}]})j");
  std::vector<Row> rows = {printer};
  PCInfo pc;
  pc.Site = "old";
  compareWithHistory(rows, pc);
  EXPECT_TRUE(pc.HasPrev);
  EXPECT_EQ(rows[0].Change, "");
  EXPECT_EQ(pc.GoneN, 1);
  auto stored = decodeSnapshot(readFile("old"));
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->Devices.size(), 1u);
  EXPECT_EQ(stored->Devices[0].Model, "Brother HL-L2350DW series");
  // A model of another type makes the file unreadable, like any other member.
  EXPECT_FALSE(decodeSnapshot(R"j({"time":"t","devices":[{"ip":"1","model":5}]})j"));
}

TEST_F(History, MarksNewChangedAndGone) {
  writeFile("x", R"j({"time":"2025-02-11 14:30","devices":[)j"
                 R"j({"ip":"192.168.0.2","mac":"AA-AA-AA-AA-AA-01","kind":"PC(추정)","host":"a"},)j"
                 R"j({"ip":"192.168.0.3","mac":"-","kind":"기타","host":"-"},)j"
                 R"j({"ip":"192.168.0.4","mac":"AA-AA-AA-AA-AA-04","kind":"","host":"-"},)j"
                 R"j({"ip":"192.168.0.5","mac":"","kind":"","host":"-"},)j"
                 R"j({"ip":"192.168.0.6","mac":"AA-AA-AA-AA-AA-06","kind":"프린터","host":"-"},)j"
                 R"j({"ip":"192.168.0.23","mac":"00-1A-2B-3C-4D-5E","kind":"프린터","host":"-"},)j"
                 R"j({"ip":"192.168.0.24","mac":"-","kind":"기타","host":"-"},)j"
                 R"j({"ip":"192.168.0.25","mac":"","kind":"","host":"-"}]})j");
  std::vector<Row> rows = {
      row("192.168.0.2", "AA-AA-AA-AA-AA-02"),  // changed
      row("192.168.0.3", "AA-AA-AA-AA-AA-03"),  // was "-": not a change
      row("192.168.0.4", "-"),                  // now "-": not a change
      row("192.168.0.5", "AA-AA-AA-AA-AA-05"),  // stored empty: a change
      row("192.168.0.6", "AA-AA-AA-AA-AA-06"),  // same
      row("192.168.0.30", "AA-AA-AA-AA-AA-30"), // new
  };
  PCInfo pc;
  pc.Site = "x";
  compareWithHistory(rows, pc);
  EXPECT_TRUE(pc.HasPrev);
  EXPECT_EQ(pc.PrevTime, "2025-02-11 14:30");
  std::vector<std::string> changes;
  for (const Row& r : rows) changes.push_back(r.Change);
  EXPECT_EQ(changes, (std::vector<std::string>{"MAC변경", "", "", "MAC변경", "", "신규"}));
  EXPECT_EQ(pc.ChgN, 2);
  EXPECT_EQ(pc.NewN, 1);
  EXPECT_EQ(pc.GoneN, 3);
  EXPECT_EQ(pc.Gone, (std::vector<std::string>{"192.168.0.23 (00-1A-2B-3C-4D-5E) 프린터",
                                               "192.168.0.24 기타", "192.168.0.25"}));
}

TEST_F(History, NullFileEmptySurveyAndUndecodableFiles) {
  writeFile("n", "null");
  std::vector<Row> rows = {row("10.0.0.1", "-"), row("10.0.0.2", "-")};
  PCInfo pc;
  pc.Site = "n";
  compareWithHistory(rows, pc);
  EXPECT_TRUE(pc.HasPrev);
  EXPECT_EQ(pc.PrevTime, "");
  EXPECT_EQ(pc.NewN, 2);

  // A first survey that found nothing stores nothing.
  std::vector<Row> none;
  PCInfo empty;
  empty.Site = "e";
  compareWithHistory(none, empty);
  EXPECT_FALSE(empty.HasPrev);
  EXPECT_FALSE(fs::exists(pathOf(histPath("e"))));

  // Each undecodable file is the client's only record (a client of its
  // own: a survey leaves a visit beside the file).
  int n = 0;
  for (const char* bad : {"{", "[]", R"j({"time":5})j", R"j({"devices":{}})j",
                          R"j({"devices":[1]})j", R"j({"devices":[{"ip":7}]})j", "nul"}) {
    const std::string site = "bad" + std::to_string(n++);
    writeFile(site, bad);
    EXPECT_FALSE(loadSnapshot(site)) << bad;
    PCInfo p;
    p.Site = site;
    std::vector<Row> r = {row("10.0.0.1", "-")};
    compareWithHistory(r, p);
    EXPECT_FALSE(p.HasPrev) << bad;
    EXPECT_EQ(r[0].Change, "");
    EXPECT_TRUE(loadSnapshot(site)) << "overwritten by the scan";
  }
  EXPECT_FALSE(loadSnapshot("missing"));
}

// A loose cable must not erase the last record: the empty survey is still
// compared (everything gone), and the stored file stays as it was.
TEST_F(History, ASurveyThatFoundNothingKeepsThePreviousRecord) {
  std::vector<Row> rows = {row("192.168.0.1", "00-11-22-33-44-55", "공유기/게이트웨이"),
                           row("192.168.0.23", "00-1A-2B-3C-4D-5E", "프린터")};
  PCInfo first;
  first.Site = "OO병원";
  compareWithHistory(rows, first);
  const std::string stored = readFile("OO병원");
  ASSERT_NE(stored, "");

  std::vector<Row> none;
  PCInfo empty;
  empty.Site = "OO병원";
  compareWithHistory(none, empty);
  EXPECT_TRUE(empty.HasPrev);
  EXPECT_EQ(empty.GoneN, 2);
  EXPECT_EQ(empty.Gone, (std::vector<std::string>{"192.168.0.1 (00-11-22-33-44-55) 공유기/게이트웨이",
                                                  "192.168.0.23 (00-1A-2B-3C-4D-5E) 프린터"}));
  EXPECT_EQ(readFile("OO병원"), stored);

  PCInfo back;
  back.Site = "OO병원";
  compareWithHistory(rows, back);
  EXPECT_EQ(back.NewN + back.GoneN + back.ChgN, 0);
  EXPECT_EQ(back.PrevTime, empty.PrevTime);
}

TEST_F(History, AFailedWriteSaysWhyAndLeavesNoTemporaryFile) {
  fs::create_directories(pathOf(histPath("x")) / "inside");  // a folder in its place
  EXPECT_EQ(saveSnapshot("x", {row("10.0.0.1", "-")}).text(), histPath("x") + ": Is a directory");
  EXPECT_TRUE(fs::is_directory(pathOf(histPath("x")) / "inside"));
  EXPECT_EQ(std::distance(fs::directory_iterator(pathOf(histDir())), {}), 1);
}

// Two scans of one client may store at once: each writes a temporary file
// of its own, so every write succeeds and the file is one of them, whole.
TEST_F(History, WritersOfOneClientAtOnceNeverShareATemporaryFile) {
  constexpr int kWriters = 8, kRounds = 25;
  std::vector<std::vector<Row>> surveys(kWriters);
  for (int i = 0; i < kWriters; ++i)
    for (int j = 0; j <= i; ++j) surveys[i].push_back(row("10.0.0." + std::to_string(j + 1), "-"));
  std::atomic<int> ready{0};
  std::mutex mu;
  std::vector<std::string> errors;
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      ++ready;
      while (ready < kWriters) std::this_thread::yield();
      for (int n = 0; n < kRounds; ++n) {
        FileError err = saveSnapshot("병원", surveys[i]);
        if (!err) continue;
        std::lock_guard<std::mutex> lock(mu);
        errors.push_back(err.text());
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_TRUE(errors.empty()) << errors.size() << " failed, first: " << errors[0];
  auto snap = loadSnapshot("병원");
  ASSERT_TRUE(snap);
  ASSERT_GE(snap->Devices.size(), 1u);
  ASSERT_LE(snap->Devices.size(), size_t{kWriters});
  EXPECT_EQ(snap->Devices.back().IP, "10.0.0." + std::to_string(snap->Devices.size()));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(pathOf(histDir()))) names.push_back(textOf(e.path().filename()));
  EXPECT_EQ(names, std::vector<std::string>{"병원.json"});
}

TEST_F(History, KeysMatchIgnoringCaseAndExtraMembersAreIgnored) {
  auto snap = decodeSnapshot(
      R"j({"TIME":"t","Devices":[{"IP":"1.2.3.4","Mac":"-","x":1},null],"other":[]})j");
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->Time, "t");
  ASSERT_EQ(snap->Devices.size(), 2u);
  EXPECT_EQ(snap->Devices[0].IP, "1.2.3.4");
  EXPECT_EQ(snap->Devices[0].MAC, "-");
  EXPECT_EQ(snap->Devices[1].IP, "");
  // An exact key wins over one that differs in case.
  EXPECT_EQ(decodeSnapshot(R"j({"Time":"a","time":"b"})j")->Time, "b");
}

TEST_F(History, ALaterStoredEntryForAnAddressWins) {
  writeFile("d", R"j({"time":"t","devices":[{"ip":"1.1.1.1","mac":"AA-AA-AA-AA-AA-AA"},)j"
                 R"j({"ip":"1.1.1.1","mac":"BB-BB-BB-BB-BB-BB"}]})j");
  std::vector<Row> rows = {row("1.1.1.1", "BB-BB-BB-BB-BB-BB")};
  PCInfo pc;
  pc.Site = "d";
  compareWithHistory(rows, pc);
  EXPECT_EQ(rows[0].Change, "");
}

}  // namespace
}  // namespace lanvela
