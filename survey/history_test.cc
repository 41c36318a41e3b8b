#include "survey/history.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/env.h"

namespace lanvela {
namespace {

namespace fs = std::filesystem;

class History : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lanvela-history-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(dir_);
  }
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
    std::ofstream(histPath(site), std::ios::binary) << text;
  }
  std::string readFile(const std::string& site) {
    std::ifstream in(histPath(site), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir_;
};

TEST_F(History, FolderAndNames) {
  EXPECT_EQ(histDir(), dir_ + "/Lanvela/history");
  EXPECT_TRUE(fs::is_directory(histDir()));
  struct {
    const char* site;
    const char* file;
  } cases[] = {
      {"A/B", "A_B.json"}, {"A?B", "A_B.json"}, {"A*B", "A_B.json"},
      {"A_B", "A_B.json"}, {"a\\b:c\"d<e>f|g", "a_b_c_d_e_f_g.json"},
      {"", "미지정.json"}, {"   ", "미지정.json"}, {" 병원 ", " 병원 .json"},
      {"..", "...json"},
  };
  for (const auto& c : cases) EXPECT_EQ(histName(c.site), c.file) << c.site;
  EXPECT_EQ(histName(std::string("a\0b\n", 4)), "a_b_.json");
  EXPECT_EQ(histPath("A/B"), dir_ + "/Lanvela/history/A_B.json");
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
                        R"j("kind":"공유기/게이트웨이","host":"-"},)j"),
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

  // A survey that found nothing stores null devices; the next one marks
  // every row new and nothing gone.
  std::vector<Row> none;
  PCInfo empty;
  empty.Site = "e";
  compareWithHistory(none, empty);
  EXPECT_NE(readFile("e").find(R"j("devices":null})j"), std::string::npos);
  PCInfo next;
  next.Site = "e";
  compareWithHistory(rows, next);
  EXPECT_EQ(next.NewN, 2);
  EXPECT_EQ(next.GoneN, 0);

  for (const char* bad : {"{", "[]", R"j({"time":5})j", R"j({"devices":{}})j",
                          R"j({"devices":[1]})j", R"j({"devices":[{"ip":7}]})j", "nul"}) {
    writeFile("bad", bad);
    EXPECT_FALSE(loadSnapshot("bad")) << bad;
    PCInfo p;
    p.Site = "bad";
    std::vector<Row> r = {row("10.0.0.1", "-")};
    compareWithHistory(r, p);
    EXPECT_FALSE(p.HasPrev) << bad;
    EXPECT_EQ(r[0].Change, "");
    EXPECT_TRUE(loadSnapshot("bad")) << "overwritten by the scan";
  }
  EXPECT_FALSE(loadSnapshot("missing"));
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
