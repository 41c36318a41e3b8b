#include "app/endpoints.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/http.h"
#include "base/json.h"
#include "base/settings.h"
#include "platform/env.h"
#include "survey/store.h"
#include "tools/live.h"

namespace lanvela {
namespace {

namespace fs = std::filesystem;

constexpr char kJSON[] = "application/json; charset=utf-8";

// Folders and the clock of the test; pings answered from the address's
// last number (even: a reply in that many ms; IPv6: none), reveals
// recorded.
class FakeEnv : public platform::EnvWrapper {
 public:
  FakeEnv() : EnvWrapper(platform::Env::Default()) {}
  std::string HomeDir() override { return home; }
  std::string DesktopDir() override { return textOf(pathOf(home) / "Desktop"); }
  std::string ConfigDir() override { return config; }
  std::tm LocalTime() override { return now; }
  void RevealInFileManager(const std::string& path) override {
    std::lock_guard<std::mutex> lock(mu);
    reveals.push_back(path);
  }
  platform::PingResult Ping(const std::string& ip, int count) override {
    std::lock_guard<std::mutex> lock(mu);
    pings.push_back(ip + " " + std::to_string(count));
    const size_t dot = ip.rfind('.');
    const int last = dot == std::string::npos ? 1 : std::stoi(ip.substr(dot + 1));
    return last % 2 == 0 ? platform::PingResult{1, {last}} : platform::PingResult{};
  }

  std::string home, config;
  std::tm now{};
  std::mutex mu;
  std::vector<std::string> reveals, pings;
};

struct Reply {
  int status;
  std::string type, body;
};

Reply call(void (*handler)(const httplib::Request&, httplib::Response&), const std::string& target,
           const std::string& body = "", const std::string& form = "") {
  httplib::Request req;
  req.method = body.empty() && form.empty() ? "GET" : "POST";
  req.target = target;
  req.body = form.empty() ? body : form;
  if (!form.empty()) req.headers.emplace("Content-Type", "application/x-www-form-urlencoded");
  httplib::Response res;
  handler(req, res);
  return {res.status, res.get_header_value("Content-Type"), res.body};
}

Row row(std::string ip, std::string host) {
  Row r;
  r.IP = std::move(ip);
  r.Host = std::move(host);
  r.MAC = "00-1A-2B-3C-4D-5E";
  r.Kind = "NAS";
  r.Stat = "응답";
  return r;
}

PCInfo header(std::string site) {
  PCInfo pc;
  pc.Site = std::move(site);
  pc.Time = "2025-03-14 09:05:07";
  pc.Host = "FIELD-PC";
  pc.IP = "192.168.10.100";
  pc.Base = "192.168.10";
  pc.Visit = "20250314-090507-1a2b3c4d";
  return pc;
}

class Endpoints : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("lanvela-endpoints-" + std::to_string(std::random_device{}()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_ / "home" / "Desktop");
    env_.home = textOf(dir_ / "home");
    env_.config = textOf(dir_ / "config");
    env_.now.tm_year = 125;
    env_.now.tm_mon = 2;
    env_.now.tm_mday = 14;
    env_.now.tm_hour = 9;
    env_.now.tm_min = 5;
    storeScan(PCInfo{}, {});
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path desktop() const { return dir_ / "home" / "Desktop"; }

  fs::path dir_;
  FakeEnv env_;
  platform::ScopedEnvForTesting installed_{&env_};
};

// Runs first: nothing has been saved in this process yet.
TEST_F(Endpoints, SaveAndReveal) {
  for (auto open : {openFolderHandler, openLedgerHandler}) {
    const Reply r = call(open, "/open?t=x");
    EXPECT_EQ(r.type, "text/plain; charset=utf-8");
    EXPECT_EQ(r.body, R"({"ok":true})");
  }
  EXPECT_TRUE(env_.reveals.empty());

  Reply r = call(saveHandler, "/save?t=x");
  EXPECT_EQ(r.status, -1);  // nothing but the default 200 is sent
  EXPECT_EQ(r.type, kJSON);
  EXPECT_EQ(r.body, R"({"ok":false,"err":"스캔 결과가 없습니다"})");

  storeScan(header("병원"), {row("192.168.10.5", "nas")});
  r = call(saveHandler, "/save?t=x");
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(r.type, kJSON);
  const fs::path folder = desktop() / pathOf("망IP조사_병원_FIELD-PC_20250314_0905");
  const fs::path ledger = dir_ / "config" / "Lanvela" / pathOf("거래처대장_전체.csv");
  EXPECT_EQ(r.body, encodeJSON(jsonMap(
                        {{"folder", textOf(folder)}, {"ledger", textOf(ledger)}, {"ok", true}})));

  for (auto open : {openFolderHandler, openLedgerHandler}) {
    const Reply opened = call(open, "/open?t=x");
    EXPECT_EQ(opened.type, "text/plain; charset=utf-8");
    EXPECT_EQ(opened.body, R"({"ok":true})");
  }
  EXPECT_EQ(env_.reveals, (std::vector<std::string>{textOf(folder / pathOf("IP정리표.xlsx")),
                                                    textOf(ledger)}));

  // The ledger's client is offered.
  r = call(clientsHandler, "/clients?t=x");
  EXPECT_EQ(r.type, kJSON);
  EXPECT_EQ(r.body, R"({"clients":["병원"],"ok":true})");
}

// The query's ip as it is decoded, nothing trimmed; a missing one is none.
TEST_F(Endpoints, PingTheQuerysAddress) {
  struct {
    const char* target;
    const char* body;
    std::vector<std::string> pings;
  } cases[] = {
      {"/pingrun?t=x&ip=127.0.0.8",
       R"({"alive":true,"avg":8,"ip":"127.0.0.8","max":8,"min":8,"ok":true,"recv":1,"sent":4})",
       {"127.0.0.8 4"}},
      {"/pingrun?ip=%3A%3A1",
       R"({"alive":false,"avg":0,"ip":"::1","max":0,"min":0,"ok":true,"recv":0,"sent":4})",
       {"::1 4"}},
      {"/pingrun", R"({"err":"잘못된 IP","ok":false})", {}},
      {"/pingrun?ip=%20127.0.0.1", R"({"err":"잘못된 IP","ok":false})", {}},
      {"/pingrun?ip=127.0.0.1+", R"({"err":"잘못된 IP","ok":false})", {}},
      {"/pingrun?ip=fe80::1%25eth0", R"({"err":"잘못된 IP","ok":false})", {}},
  };
  for (const auto& c : cases) {
    env_.pings.clear();
    const Reply r = call(pingHandler, c.target);
    EXPECT_EQ(r.type, kJSON) << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
    EXPECT_EQ(env_.pings, c.pings) << c.target;
  }
}

TEST_F(Endpoints, LivePollOfTheLastSurvey) {
  Reply r = call(liveHandler, "/live?t=x");
  EXPECT_EQ(r.type, kJSON);
  EXPECT_EQ(r.body, R"({"list":[],"ok":true})");
  storeScan(header("병원"), {row("127.0.0.4", "nas"), row("127.0.0.3", "-")});
  r = call(liveHandler, "/live?t=x");
  EXPECT_EQ(r.type, kJSON);
  EXPECT_EQ(r.body,
            R"({"list":[{"ip":"127.0.0.4","host":"nas","kind":"NAS","alive":true,"ms":4},)"
            R"({"ip":"127.0.0.3","host":"-","kind":"NAS","alive":false,"ms":-1}],"ok":true})");
}

// The query's site names the file; the body is the summary.
TEST_F(Endpoints, SavemonWritesTheBody) {
  const std::string text = "[실시간 감시 요약] 샘플의원\r\n";
  const Reply r =
      call(savemonHandler, "/savemon?t=x&site=%EC%83%98%ED%94%8C%3A%EC%9D%98%EC%9B%90", text);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.type, kJSON);
  const fs::path want = desktop() / pathOf("실시간감시요약_샘플_의원_20250314_0905.txt");
  EXPECT_EQ(r.body, encodeJSON(jsonMap({{"ok", true}, {"path", textOf(want)}})));
  std::ifstream in(want, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "\xEF\xBB\xBF" + text);
}

TEST_F(Endpoints, SavemonBodyIsCutAtTheLimit) {
  std::string body(kSummaryMaxBytes + 5000, 'x');
  const Json reply = Json::parse(call(savemonHandler, "/savemon", body).body);
  ASSERT_EQ(reply["ok"], true);
  EXPECT_EQ(fs::file_size(pathOf(reply["path"].get<std::string>())), 3 + kSummaryMaxBytes);
}

// The settings' service, asked without a byte leaving the process.
TEST_F(Endpoints, SpeedtestAsksTheSettingsService) {
  std::vector<std::string> asked;
  FakeHttpClient fake([&](const HttpRequest& req) {
    asked.push_back(req.url);
    return HttpResponse{};
  });
  ScopedHttpClient use(fake);
  const Reply r = call(speedHandler, "/speedtest?t=x");
  EXPECT_EQ(r.type, kJSON);
  EXPECT_EQ(r.body, R"({"err":"측정 실패 — 인터넷 연결(또는 방화벽)을 확인하세요.","ok":false})");
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0], settings().SpeedtestURL + "/__down?bytes=1000");
}

// The query and form values reach the client memory's requests.
TEST_F(Endpoints, VisitRequestsTakeTheirParameters) {
  Reply r = call(compareHandler, "/compare?t=x&visit=abc");
  EXPECT_EQ(r.type, kJSON);
  EXPECT_EQ(r.body, R"({"err":"스캔 결과가 없습니다","ok":false})");

  r = call(visitsHandler, "/visits?t=x&site=%EB%B3%91%EC%9B%90");
  EXPECT_EQ(r.type, kJSON);
  EXPECT_EQ(r.body, R"({"ok":true,"site":"병원","visits":null,"warn":""})");

  storeScan(header("병원"), {row("192.168.10.5", "nas")});
  r = call(labelHandler, "/label?t=x", "",
           "ip=192.168.10.5&label=%EB%A9%94%EC%9D%B8+NAS&floor=2%EC%B8%B5&place=");
  EXPECT_EQ(r.type, kJSON);
  const Json labelled = Json::parse(r.body);
  EXPECT_EQ(labelled["ok"], true) << r.body;
  EXPECT_EQ(labelled["row"]["label"], "메인 NAS") << r.body;
  EXPECT_EQ(labelled["row"]["floor"], "2층") << r.body;
  EXPECT_EQ(lastRows().at(0).Label, "메인 NAS");

  r = call(importVisitHandler, "/importvisit?t=x", "not a visit");
  EXPECT_EQ(r.type, kJSON);
  EXPECT_EQ(r.body, R"js({"err":"조사기록 파일이 아닙니다 (조사기록.json을 선택하세요)","ok":false})js");
}

}  // namespace
}  // namespace lanvela
