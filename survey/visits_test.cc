#include "survey/visits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "base/files.h"
#include "base/settings.h"
#include "platform/env.h"
#include "survey/history.h"

namespace lanvela {
namespace {

namespace fs = std::filesystem;

Row row(std::string ip, std::string mac, std::string host = "-", std::string kind = "기타") {
  Row r;
  r.IP = std::move(ip);
  r.MAC = std::move(mac);
  r.Host = std::move(host);
  r.Kind = std::move(kind);
  return r;
}

VisitDevice stored(std::string ip, std::string mac, std::string host = "-",
                   std::string kind = "기타", std::string vendor = "-") {
  VisitDevice d;
  d.IP = std::move(ip);
  d.MAC = std::move(mac);
  d.Host = std::move(host);
  d.Kind = std::move(kind);
  d.Vendor = std::move(vendor);
  return d;
}

Visit visit(std::vector<VisitDevice> devices, std::string id = "20261110-093000-00000000000000aa",
            std::string time = "2026-11-10 09:30:00") {
  Visit v;
  v.ID = std::move(id);
  v.Site = "한빛의원";
  v.Time = std::move(time);
  v.Devices = std::move(devices);
  return v;
}

std::vector<std::string> changes(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const Row& r : rows) out.push_back(r.Change + (r.From.empty() ? "" : "<" + r.From));
  return out;
}

// Globally administered MACs of real makers, and made-up ones (the 0x02
// bit of the first octet) as phones use for privacy.
const char kPrinter[] = "3C-2A-F4-1A-5B-7C";
const char kNas[] = "00-11-32-30-AB-CD";
const char kPC[] = "A4-BA-DB-11-22-11";
const char kCamera[] = "BC-AD-28-40-00-01";
const char kPhoneA[] = "DA-A1-19-00-00-01";
const char kPhoneB[] = "5E-12-34-56-78-9A";

TEST(Identity, GlobalMACs) {
  EXPECT_TRUE(isGlobalMAC(kPrinter));
  EXPECT_TRUE(isGlobalMAC("3c:2a:f4:1a:5b:7c"));
  for (const char* not_global : {kPhoneA, kPhoneB, "-", "", "01-00-5E-00-00-01", "00-00-00-00-00-00",
                                 "3C-2A-F4-1A-5B", "3C-2A-F4-1A-5B-7G"})
    EXPECT_FALSE(isGlobalMAC(not_global)) << not_global;
  EXPECT_EQ(identityOf("10.0.0.5", "3c:2a:f4:1a:5b:7c", "x"), "mac:3C-2A-F4-1A-5B-7C");
  EXPECT_EQ(identityOf("10.0.0.5", kPhoneA, "Galaxy-S23"), "ip:10.0.0.5|galaxy-s23");
  EXPECT_EQ(identityOf("10.0.0.5", "-", "-"), "ip:10.0.0.5|-");
}

// The return visit on a network whose router hands out addresses anew.
TEST(Compare, DevicesThatMovedAreNeitherNewNorGone) {
  Visit before = visit({stored("10.77.0.23", kPrinter, "BRN3C2AF4", "프린터", "Brother"),
                        stored("10.77.0.24", kNas, "DISKSTATION", "NAS", "Synology"),
                        stored("10.77.0.30", kPC, "DESK-11", "PC/윈도우", "Intel"),
                        stored("10.77.0.40", kCamera, "cam-1", "CCTV", "Hikvision")});
  std::vector<Row> rows = {row("10.77.0.23", kNas, "DISKSTATION"),   // swapped
                           row("10.77.0.24", kPrinter, "BRN3C2AF4"),  // swapped
                           row("10.77.0.40", kPC, "DESK-11"),        // took a left address
                           row("10.77.0.50", "C8-3A-35-00-00-01")};  // new
  PCInfo pc;
  compareRows(rows, pc, &before);
  EXPECT_EQ(changes(rows), (std::vector<std::string>{"IP변경<10.77.0.24", "IP변경<10.77.0.23",
                                                     "IP변경<10.77.0.30", "신규"}));
  EXPECT_TRUE(pc.HasPrev);
  EXPECT_EQ(pc.PrevTime, "2026-11-10 09:30");
  EXPECT_EQ(pc.Baseline, before.ID);
  EXPECT_EQ(pc.MovedN, 3);
  EXPECT_EQ(pc.NewN, 1);
  EXPECT_EQ(pc.ChgN, 0);
  // The camera went; its old address is taken by the PC, and is not gone
  // for the PC's sake, but the camera is.
  EXPECT_EQ(pc.GoneN, 1);
  EXPECT_EQ(pc.Gone, (std::vector<std::string>{
                         "10.77.0.40 (BC-AD-28-40-00-01) CCTV · cam-1 · Hikvision"}));
  ASSERT_EQ(pc.GoneDev.size(), 1u);
  EXPECT_EQ(pc.GoneDev[0].Host, "cam-1");
  EXPECT_EQ(pc.GoneDev[0].Vendor, "Hikvision");
  EXPECT_EQ(pc.GoneDev[0].Kind, "CCTV");
}

// Without a MAC of its own maker a device is known by address and name.
TEST(Compare, DevicesWithoutAGlobalMAC) {
  struct Case {
    const char* what;
    VisitDevice before;
    Row now;
    const char* change;
    int gone;
  } cases[] = {
      {"a phone with a new private MAC, same address and name",
       stored("10.77.0.60", kPhoneA, "Galaxy-S23"), row("10.77.0.60", kPhoneB, "galaxy-s23"), "", 0},
      {"another private MAC and another name: the device there was replaced",
       stored("10.77.0.60", kPhoneA, "Galaxy-S23"), row("10.77.0.60", kPhoneB, "iPhone"), "MAC변경", 0},
      {"a routed device, same address and name", stored("10.78.1.5", "-", "emr-db"),
       row("10.78.1.5", "-", "emr-db"), "", 0},
      {"a routed device whose name was not read this time", stored("10.78.1.5", "-", "emr-db"),
       row("10.78.1.5", "-", "-"), "", 0},
      {"a routed address now answering with another name", stored("10.78.1.5", "-", "emr-db"),
       row("10.78.1.5", "-", "pacs"), "신규", 1},
      {"a MAC read now where none was read before", stored("10.77.0.7", "-", "-"),
       row("10.77.0.7", kPrinter, "-"), "", 0},
      {"no MAC read now where one was", stored("10.77.0.7", kPrinter, "-"), row("10.77.0.7", "-", "-"),
       "", 0},
      {"a device replaced at its address", stored("10.77.0.7", kPrinter, "BRN"),
       row("10.77.0.7", kNas, "BRN"), "MAC변경", 0},
      {"a stored empty MAC is a MAC that differs", stored("10.77.0.7", "", "-"),
       row("10.77.0.7", kPhoneA, "-"), "MAC변경", 0},
  };
  for (const Case& c : cases) {
    Visit before = visit({c.before});
    std::vector<Row> rows = {c.now};
    PCInfo pc;
    compareRows(rows, pc, &before);
    EXPECT_EQ(rows[0].Change, c.change) << c.what;
    EXPECT_EQ(pc.GoneN, c.gone) << c.what;
    EXPECT_EQ(pc.NewN + pc.ChgN + pc.MovedN, std::string(c.change).empty() ? 0 : 1) << c.what;
  }
}

TEST(Compare, AReplacedAddressWhoseDeviceMovedIsNew) {
  Visit before = visit({stored("10.77.0.7", kPrinter, "BRN"), stored("10.77.0.9", "-", "-")});
  std::vector<Row> rows = {row("10.77.0.7", kNas, "DS"), row("10.77.0.8", kPrinter, "BRN")};
  PCInfo pc;
  compareRows(rows, pc, &before);
  EXPECT_EQ(changes(rows), (std::vector<std::string>{"신규", "IP변경<10.77.0.7"}));
  EXPECT_EQ(pc.Gone, (std::vector<std::string>{"10.77.0.9 기타"}));
}

TEST(Compare, ComparingAgainReplacesTheMarks) {
  Visit before = visit({stored("10.0.0.1", kPC)});
  Visit older = visit({stored("10.0.0.2", kPC), stored("10.0.0.3", kNas, "ds", "NAS")},
                      "20261001-080000-00000000000000bb", "2026-10-01 08:00:00");
  std::vector<Row> rows = {row("10.0.0.1", kPC), row("10.0.0.9", kPrinter)};
  PCInfo pc;
  compareRows(rows, pc, &before);
  EXPECT_EQ(changes(rows), (std::vector<std::string>{"", "신규"}));
  compareRows(rows, pc, &older);
  EXPECT_EQ(changes(rows), (std::vector<std::string>{"IP변경<10.0.0.2", "신규"}));
  EXPECT_EQ(pc.PrevTime, "2026-10-01 08:00");
  EXPECT_EQ(pc.GoneN, 1);
  compareRows(rows, pc, nullptr);
  EXPECT_EQ(changes(rows), (std::vector<std::string>{"", ""}));
  EXPECT_FALSE(pc.HasPrev);
  EXPECT_EQ(pc.PrevTime, "");
  EXPECT_EQ(pc.Baseline, "");
  EXPECT_EQ(pc.NewN + pc.GoneN + pc.ChgN + pc.MovedN, 0);
  EXPECT_TRUE(pc.Gone.empty());
  EXPECT_TRUE(pc.GoneDev.empty());
}

TEST(VisitFile, RoundTripAndRefusals) {
  std::vector<Row> rows = {row("10.77.0.20", kPrinter, "BRN3C2AF4", "프린터")};
  rows[0].Ports = {80, 443, 631, 9100};
  rows[0].Vendor = "Brother";
  rows[0].Model = "Brother HL-L2350DW series";
  rows[0].Label = "2층 복합기";
  rows[0].Floor = "2층";
  rows[0].Place = "원무과 옆";
  PCInfo pc;
  pc.Site = "한빛의원";
  pc.Time = "2026-12-17 10:05:07";
  pc.Rng = "10.77.0.1 ~ 10.77.0.254";
  pc.Base = "10.77.0";
  pc.Visit = newVisitID(pc.Time);
  EXPECT_EQ(pc.Visit.substr(0, 16), "20261217-100507-");
  EXPECT_EQ(pc.Visit.size(), 32u);
  EXPECT_NE(pc.Visit, newVisitID(pc.Time));

  const std::string text = encodeVisit(visitOf(rows, pc));
  auto back = decodeVisit(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->ID, pc.Visit);
  EXPECT_EQ(back->Site, "한빛의원");
  EXPECT_EQ(back->Time, pc.Time);
  EXPECT_EQ(back->Range, pc.Rng);
  ASSERT_EQ(back->Devices.size(), 1u);
  const VisitDevice& d = back->Devices[0];
  EXPECT_EQ(d.Open, (std::vector<int>{80, 443, 631, 9100}));
  EXPECT_EQ(d.Model, rows[0].Model);
  EXPECT_EQ(d.Label, "2층 복합기");
  EXPECT_EQ(d.Floor, "2층");
  EXPECT_EQ(d.Place, "원무과 옆");

  for (const char* bad : {"", "null", "[]", "{", R"({"id":"a","time":"t"})",
                          R"({"lanvelaVisit":2,"id":"a","time":"t"})",
                          R"({"lanvelaVisit":1,"id":"../../x","time":"t"})",
                          R"({"lanvelaVisit":1,"id":"a\\b","time":"t"})",
                          R"({"lanvelaVisit":1,"time":"t"})",
                          R"({"lanvelaVisit":1,"id":"a","devices":{}})",
                          R"({"lanvelaVisit":1,"id":"a","devices":[{"mac":"-"}]})",
                          R"({"lanvelaVisit":1,"id":"a","devices":[7]})"})
    EXPECT_FALSE(decodeVisit(bad)) << bad;
}

TEST(Clients, NamesThatDifferOnlyInBlanksCaseOrPunctuation) {
  EXPECT_EQ(clientKey("한빛의원"), clientKey("한빛 의원"));
  EXPECT_EQ(clientKey("Hanbit-Clinic"), clientKey(" hanbit clinic. "));
  EXPECT_EQ(clientKey("(주)한빛"), clientKey("주 한빛"));
  EXPECT_NE(clientKey("한빛의원"), clientKey("한빛치과"));
  EXPECT_NE(clientKey("A1"), clientKey("A2"));
}

// The history folder and the settings are the test's.
class TestEnv : public platform::EnvWrapper {
 public:
  TestEnv() : EnvWrapper(platform::Env::Default()) {}
  std::string ConfigDir() override { return config; }
  std::optional<std::string> GetEnv(const std::string& name) override {
    if (name == "LANVELA_HISTORY_DIR") return shared;
    return EnvWrapper::GetEnv(name);
  }
  std::string config;
  std::optional<std::string> shared;
};

class Visits : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("lanvela-visits-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_ / "config");
    env_.config = textOf(root_ / "config");
    loadSettings();
  }
  void TearDown() override {
    env_.shared.reset();
    loadSettings();
    fs::remove_all(root_);
  }
  std::string local() { return textOf(pathOf(appDataDir()) / "history"); }
  void setShared(const fs::path& dir) {
    env_.shared = textOf(dir);
    loadSettings();
  }
  static size_t filesIn(const fs::path& dir, const std::string& ext) {
    size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ext) ++n;
    return n;
  }
  PCInfo survey(std::vector<Row>& rows, const std::string& site = "한빛의원",
                const std::string& time = "2026-12-17 10:00:00") {
    PCInfo pc;
    pc.Site = site;
    pc.Time = time;
    compareWithHistory(rows, pc);
    return pc;
  }
  fs::path root_;
  TestEnv env_;
  platform::ScopedEnvForTesting installed_{&env_};
};

// A client surveyed before visits were kept: its history file is the
// first visit, and stays one after the next survey replaces the file.
TEST_F(Visits, AnOldHistoryFileIsTheFirstVisit) {
  fs::create_directories(pathOf(local()));
  const std::string old =
      R"j({"time":"2025-02-11 14:30","devices":[{"ip":"192.168.0.23","mac":"3C-2A-F4-1A-5B-7C",)j"
      R"j("kind":"프린터","host":"BRN3C2AF4"},{"ip":"192.168.0.9","mac":"-","kind":"기타","host":"-"}]})j";
  std::ofstream(pathOf(histPath("한빛의원")), std::ios::binary) << old;

  std::vector<Visit> visits = loadVisits(local(), "한빛의원");
  ASSERT_EQ(visits.size(), 1u);
  EXPECT_EQ(visits[0].Time, "2025-02-11 14:30");
  EXPECT_EQ(visits[0].ID.substr(0, 20), "legacy-202502111430-");

  std::vector<Row> rows = {row("192.168.0.24", kPrinter, "BRN3C2AF4", "프린터"),
                           row("192.168.0.9", "-")};
  PCInfo pc = survey(rows);
  EXPECT_TRUE(pc.HasPrev);
  EXPECT_EQ(pc.PrevTime, "2025-02-11 14:30");
  EXPECT_EQ(changes(rows), (std::vector<std::string>{"IP변경<192.168.0.23", ""}));

  visits = loadVisits(local(), "한빛의원");
  ASSERT_EQ(visits.size(), 2u);
  EXPECT_EQ(visits[0].ID.substr(0, 7), "legacy-");
  EXPECT_EQ(visits[0].Devices.size(), 2u);
  EXPECT_EQ(visits[1].ID, pc.Visit);
  // The history file keeps its form and now names its visit.
  auto snap = loadSnapshot("한빛의원");
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->Visit, pc.Visit);
  EXPECT_EQ(snap->Devices.size(), 2u);
  EXPECT_EQ(snap->Devices[0].IP, "192.168.0.24");
}

// A second survey the same day compares with the first, and a comparison
// with the visit before stays possible.
TEST_F(Visits, EverySurveyIsKept) {
  std::vector<Row> first = {row("10.0.0.1", kPC), row("10.0.0.2", kNas)};
  PCInfo a = survey(first, "c", "2026-12-16 09:00:00");
  std::vector<Row> second = {row("10.0.0.1", kPC)};
  PCInfo b = survey(second, "c", "2026-12-17 09:00:00");
  std::vector<Row> third = {row("10.0.0.1", kPC)};
  PCInfo c = survey(third, "c", "2026-12-17 11:00:00");
  EXPECT_EQ(b.Baseline, a.Visit);
  EXPECT_EQ(b.GoneN, 1);
  EXPECT_EQ(c.Baseline, b.Visit);
  EXPECT_EQ(c.GoneN, 0);
  std::vector<Visit> visits = loadVisits(local(), "c");
  ASSERT_EQ(visits.size(), 3u);
  EXPECT_EQ(visits[0].ID, a.Visit);
  EXPECT_EQ(visits[2].ID, c.Visit);
  compareRows(third, c, &visits[0]);
  EXPECT_EQ(c.GoneN, 1);

  // A survey that found nothing is no visit.
  std::vector<Row> none;
  PCInfo d = survey(none, "c", "2026-12-17 12:00:00");
  EXPECT_EQ(d.Baseline, c.Visit);
  EXPECT_EQ(loadVisits(local(), "c").size(), 3u);
}

TEST_F(Visits, LabelsFollowTheDeviceAndTheLaterEditWins) {
  const std::string dir = local();
  ASSERT_FALSE(saveLabel(dir, "c", identityOf("10.0.0.5", kPrinter, "BRN"),
                      {"복합기", "1층", "접수", "2026-12-17 10:00:00"}));
  ASSERT_FALSE(saveLabel(dir, "c", identityOf("10.0.0.5", kPrinter, "BRN"),
                      {"2층 복합기", "2층", "원무과", "2026-12-17 10:00:01"}));
  ASSERT_FALSE(saveLabel(dir, "c", identityOf("10.0.0.8", kPhoneA, "-"),
                      {"원장님 폰", "", "", "2026-12-17 10:00:02"}));
  ASSERT_FALSE(saveLabel(dir, "c", identityOf("10.0.0.9", "-", "emr"),
                      {"EMR 서버", "", "", "2026-12-17 10:00:02"}));
  // An edit written by a slower clock elsewhere does not win over a later one.
  ASSERT_FALSE(saveLabel(dir, "c", identityOf("10.0.0.9", "-", "emr"),
                      {"옛 이름", "", "", "2026-12-17 09:00:00"}));
  ASSERT_FALSE(saveLabel(dir, "c", identityOf("10.0.0.3", kPC, "-"),
                      {"지울 것", "", "", "2026-12-17 10:00:00"}));
  ASSERT_FALSE(saveLabel(dir, "c", identityOf("10.0.0.3", kPC, "-"), {"", "", "", "2026-12-17 10:00:03"}));
  Labels labels = loadLabels(dir, "c");
  EXPECT_EQ(labels.size(), 3u);

  std::vector<Row> rows = {row("10.0.0.3", kPC), row("10.0.0.6", kPrinter, "BRN"),
                           row("10.0.0.8", kPhoneA, "Galaxy"), row("10.0.0.9", "-", "EMR")};
  applyLabels(rows, labels);
  EXPECT_EQ(rows[0].Label, "");
  EXPECT_EQ(rows[1].Label, "2층 복합기");  // moved: the MAC names it
  EXPECT_EQ(rows[1].Floor, "2층");
  EXPECT_EQ(rows[1].Place, "원무과");
  EXPECT_EQ(rows[2].Label, "원장님 폰");    // a name read now for the first time
  EXPECT_EQ(rows[3].Label, "EMR 서버");
}

// Two programs saving the same client into one folder at the same moment.
TEST_F(Visits, WritersAtOnceLoseNothing) {
  const std::string dir = textOf(root_ / "shared");
  auto writer = [&](int who) {
    for (int i = 0; i < 20; ++i) {
      std::vector<Row> rows = {row("10.0.0." + std::to_string(who + 1), kPC)};
      PCInfo pc;
      pc.Site = "c";
      pc.Time = "2026-12-17 10:00:00";
      pc.Visit = newVisitID(pc.Time);
      EXPECT_FALSE(saveVisit(dir, visitOf(rows, pc)));
      EXPECT_FALSE(saveLabel(dir, "c", identityOf("10.0.0.9", "-", "x" + std::to_string(who)),
                          {"l" + std::to_string(i), "", "", "2026-12-17 10:00:00"}));
    }
  };
  std::thread a(writer, 0), b(writer, 1);
  a.join();
  b.join();
  EXPECT_EQ(loadVisits(dir, "c").size(), 40u);
  EXPECT_EQ(filesIn(root_ / "shared" / "c.visits", ".tmp"), 0u);
  EXPECT_EQ(filesIn(root_ / "shared", ".tmp"), 0u);
  Labels labels = loadLabels(dir, "c");
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels["ip:10.0.0.9|x0"].Label, "l19");
  EXPECT_EQ(labels["ip:10.0.0.9|x1"].Label, "l19");
  // The history file is one of the two writers' whole.
  std::ifstream in(pathOf(histPathIn(dir, "c")), std::ios::binary);
  auto snap = decodeSnapshot(std::string(std::istreambuf_iterator<char>(in), {}));
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->Devices.size(), 1u);
}

// A shared folder that cannot be reached: the survey is kept here, and
// goes there once the folder is back.
TEST_F(Visits, AnUnreachableSharedFolderFallsBackAndCatchesUp) {
  const fs::path blocker = root_ / "nas";
  std::ofstream(blocker) << "not a folder";
  const fs::path shared = blocker / "lanvela";
  setShared(shared);
  HistoryFolder folder = historyFolder();
  EXPECT_EQ(folder.Dir, local());
  EXPECT_NE(folder.Warn.find("공유 기록 폴더(" + textOf(shared) + ")에 연결할 수 없어"),
            std::string::npos)
      << folder.Warn;

  std::vector<Row> rows = {row("10.0.0.1", kPC)};
  PCInfo away = survey(rows, "c");
  EXPECT_EQ(away.HistWarn, folder.Warn);
  ASSERT_FALSE(saveLabel(local(), "c", identityOf("10.0.0.1", kPC, "-"), {"접수 PC", "", "", "t"}));
  EXPECT_EQ(loadVisits(local(), "c").size(), 1u);

  fs::remove(blocker);
  folder = historyFolder();
  EXPECT_EQ(folder.Dir, textOf(shared));
  EXPECT_EQ(folder.Warn, "");
  std::vector<Visit> there = loadVisits(folder.Dir, "c");
  ASSERT_EQ(there.size(), 1u);
  EXPECT_EQ(there[0].ID, away.Visit);
  EXPECT_EQ(loadLabels(folder.Dir, "c").begin()->second.Label, "접수 PC");
  EXPECT_EQ(historyClients(folder.Dir), std::vector<std::string>{"c"});
  // Visits without their latest-survey file still name their client.
  fs::create_directories(shared / "한빛 의원.visits");
  Visit handed = visit({stored("10.0.0.1", kPC)});
  handed.Site = "한빛 의원";
  std::ofstream(shared / "한빛 의원.visits" / (handed.ID + ".json"), std::ios::binary) << encodeVisit(handed);
  EXPECT_EQ(historyClients(folder.Dir), (std::vector<std::string>{"c", "한빛 의원"}));

  std::vector<Row> again = {row("10.0.0.2", kPC)};
  PCInfo back = survey(again, "c", "2026-12-17 11:00:00");
  EXPECT_EQ(back.HistWarn, "");
  EXPECT_EQ(back.Baseline, away.Visit);
  EXPECT_EQ(again[0].Change, "IP변경");
  EXPECT_EQ(again[0].Label, "접수 PC");
  EXPECT_EQ(loadVisits(textOf(shared), "c").size(), 2u);
}

}  // namespace
}  // namespace lanvela
