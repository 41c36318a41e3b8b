#include "tools/live.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <thread>

#include "base/files.h"
#include "platform/env.h"
#include "survey/store.h"

namespace lanvela {
namespace {

namespace fs = std::filesystem;

// Answers pings from a table, holding each for a moment so that
// overlapping pings show; counts how many run at once. Folders and the
// clock are the test's; reveals are recorded.
class FakeEnv : public platform::EnvWrapper {
 public:
  FakeEnv() : EnvWrapper(platform::Env::Default()) {}

  platform::PingResult Ping(const std::string& ip, int count) override {
    int n = ++running;
    for (int seen = maxRunning; n > seen && !maxRunning.compare_exchange_weak(seen, n);) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    platform::PingResult r;
    {
      std::lock_guard<std::mutex> lock(mu);
      pings.push_back({ip, count});
      int last = std::stoi(ip.substr(ip.rfind('.') + 1));
      if (last % 10 == 3) {
        // ends in 3: ping could not run
      } else if (last % 2 == 0) {
        r = {1, {last}};
      } else if (last % 5 == 0) {
        r = {1, {}};  // a reply without a time
      }
    }
    --running;
    return r;
  }
  std::string HomeDir() override { return home; }
  // The profile's Desktop unless the system names another (a moved one).
  std::string DesktopDir() override {
    return desktop.empty() ? textOf(pathOf(home) / "Desktop") : desktop;
  }
  std::tm LocalTime() override { return now; }
  void RevealInFileManager(const std::string& path) override {
    std::lock_guard<std::mutex> lock(mu);
    reveals.push_back(path);
  }

  std::atomic<int> running{0}, maxRunning{0};
  std::mutex mu;
  std::vector<std::pair<std::string, int>> pings;
  std::vector<std::string> reveals;
  std::string home, desktop;
  std::tm now{};
};

class Live : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("lanvela-live-" + std::to_string(std::random_device{}()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "home");
    fake.home = textOf(dir / "home");
    fake.now.tm_year = 2026 - 1900;
    fake.now.tm_mon = 11;
    fake.now.tm_mday = 5;
    fake.now.tm_hour = 9;
    fake.now.tm_min = 7;
  }
  void TearDown() override {
    fs::remove_all(dir);
  }

  static std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  FakeEnv fake;
  platform::ScopedEnvForTesting installed{&fake};
  fs::path dir;
};

// Runs first: the store of this process holds no survey yet.
TEST_F(Live, EmptyListBeforeAnySurvey) {
  EXPECT_EQ(livePoll().dump(), R"({"list":[],"ok":true})");
  EXPECT_TRUE(fake.pings.empty());
}

TEST_F(Live, OneRecordPerRowInRowOrderAtMostSixtyPingsAtOnce) {
  std::vector<Row> rows;
  // 200 rows, deliberately not in address order.
  for (int i = 0; i < 200; ++i) {
    int last = (i * 37) % 250 + 1;
    Row r;
    r.IP = "127.0.0." + std::to_string(last);
    r.Host = i % 4 == 0 ? "-" : "host-" + std::to_string(last);
    r.Kind = "PC/노트북";
    r.Last = last;
    rows.push_back(r);
  }
  PCInfo pc;
  pc.IP = "127.0.0.1";
  storeScan(pc, rows);

  Json reply = livePoll();
  storeScan(PCInfo{}, {});
  ASSERT_EQ(reply["ok"], true);
  const Json& list = reply["list"];
  ASSERT_EQ(list.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    bool started = r.Last % 10 != 3;
    bool alive = started && (r.Last % 2 == 0 || r.Last % 5 == 0);
    int ms = started && r.Last % 2 == 0 ? static_cast<int>(r.Last) : -1;
    Json want = Json::object();
    want["ip"] = r.IP;
    want["host"] = r.Host;
    want["kind"] = r.Kind;
    want["alive"] = alive;
    want["ms"] = ms;
    EXPECT_EQ(list[i], want) << i;
  }
  EXPECT_LE(fake.maxRunning.load(), kLivePingSlots);
  EXPECT_GT(fake.maxRunning.load(), 1);  // the pings overlap
  ASSERT_EQ(fake.pings.size(), rows.size());
  for (const auto& [ip, count] : fake.pings) EXPECT_EQ(count, 1) << ip;
}

TEST(LiveStatus, FromThePing) {
  Row row;
  row.IP = "192.168.0.5";
  row.Host = "NAS";
  row.Kind = "NAS";
  struct Case {
    platform::PingResult ping;
    bool alive;
    int ms;
  } cases[] = {
      {{1, {1}}, true, 1},
      {{1, {0}}, true, 0},
      {{1, {}}, true, -1},        // a reply without a time
      {{2, {7, 3}}, true, 7},     // the first time
      {{0, {0}}, false, 0},       // a time without a reply
      {{0, {}}, false, -1},
  };
  for (const Case& c : cases) {
    Json st = liveStatus(row, c.ping);
    EXPECT_EQ(st.dump(), R"({"ip":"192.168.0.5","host":"NAS","kind":"NAS","alive":)" +
                             std::string(c.alive ? "true" : "false") +
                             ",\"ms\":" + std::to_string(c.ms) + "}")
        << c.ping.replies;
  }
}

TEST_F(Live, SummaryGoesToTheDesktopBehindAByteOrderMark) {
  fs::create_directory(dir / "home" / "Desktop");
  const std::string text = "[실시간 감시 요약] 샘플의원\r\n\r\nIP\t이름\r\n  ";
  Json reply = saveSummary(text, "샘플:의원");
  const fs::path want = dir / "home" / "Desktop" / pathOf("실시간감시요약_샘플_의원_20261205_0907.txt");
  EXPECT_EQ(reply.dump(), jsonMap({{"ok", true}, {"path", textOf(want)}}).dump());
  EXPECT_EQ(readAll(want), "\xEF\xBB\xBF" + text);  // untrimmed
  EXPECT_EQ(fake.reveals, std::vector<std::string>{textOf(want)});

  // A second save in the same minute replaces the first.
  saveSummary("second", "샘플:의원");
  EXPECT_EQ(readAll(want), "\xEF\xBB\xBFsecond");
}

TEST_F(Live, SummaryGoesToTheDesktopTheSystemNames) {
  const fs::path moved = dir / "home" / "OneDrive" / pathOf("바탕 화면");
  fs::create_directories(moved);
  fake.desktop = textOf(moved);
  Json reply = saveSummary("text", "a");
  EXPECT_EQ(reply["path"], textOf(moved / pathOf("실시간감시요약_a_20261205_0907.txt")));
  EXPECT_EQ(readAll(moved / pathOf("실시간감시요약_a_20261205_0907.txt")), "\xEF\xBB\xBFtext");
}

// A client name longer than a file name can be: the name keeps as much of
// it as fits, and the file is written.
TEST_F(Live, ALongClientNameIsCutToAFileTheSystemTakes) {
  fs::create_directory(dir / "home" / "Desktop");
  std::string site = "병원";
  site.append(400, 'a');
  Json reply = saveSummary("text", site);
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  const fs::path file = pathOf(reply["path"].get<std::string>());
  EXPECT_EQ(file.parent_path(), dir / "home" / "Desktop");
  const std::string name = textOf(file.filename());
  EXPECT_EQ(name.rfind("실시간감시요약_병원aaaa", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 18), "_20261205_0907.txt");
  EXPECT_LT(name.size(), site.size());
  EXPECT_EQ(readAll(file), "\xEF\xBB\xBFtext");
}

TEST_F(Live, SummaryFileMode) {
  Json reply = saveSummary("text", "a");
  ASSERT_EQ(reply["ok"], true);
  const fs::perms mode = fs::status(pathOf(reply["path"].get<std::string>())).permissions();
  EXPECT_EQ(mode & fs::perms::all, fs::perms(0644));
}

TEST_F(Live, WithoutDesktopTheHomeFolderAndAnUnnamedClient) {
  Json reply = saveSummary("[실시간 감시 요약] (거래처 미지정)", "");
  const fs::path want = dir / "home" / pathOf("실시간감시요약_미지정_20261205_0907.txt");
  EXPECT_EQ(reply["path"], textOf(want));
  EXPECT_EQ(readAll(want), "\xEF\xBB\xBF[실시간 감시 요약] (거래처 미지정)");
}

TEST_F(Live, BlankBodiesAreRefused) {
  for (const char* body : {"", " ", "\r\n\t \r\n", "\v\f"}) {
    Json reply = saveSummary(body, "a");
    EXPECT_EQ(reply.dump(), jsonMap({{"err", "요약 내용이 비어 있습니다"}, {"ok", false}}).dump());
  }
  EXPECT_TRUE(fs::is_empty(dir / "home"));
  EXPECT_TRUE(fake.reveals.empty());
}

TEST_F(Live, WriteFailureAnswersTheSystemsText) {
  fake.home = textOf(dir / "missing");
  Json reply = saveSummary("text", "a");
  EXPECT_EQ(reply["ok"], false);
  const std::string err = reply["err"];
  EXPECT_NE(err.find(textOf(dir / "missing" / pathOf("실시간감시요약_a_20261205_0907.txt"))),
            std::string::npos) << err;
  EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;
  EXPECT_TRUE(fake.reveals.empty());
}

}  // namespace
}  // namespace lanvela
