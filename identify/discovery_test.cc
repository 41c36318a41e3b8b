// The discovery window over a scripted Env and HTTP client: which replies
// are taken, which fetches are made and what comes of them.
#include "identify/discovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>

#include "base/files.h"
#include "base/http.h"
#include "base/self.h"
#include "platform/env.h"
#include "platform/fixture_testing.h"

namespace lanvela {
namespace {

using platform::Datagram;

std::string between(const std::string& s, const std::string& a, const std::string& b) {
  const std::size_t i = s.find(a);
  if (i == std::string::npos) return "";
  const std::size_t j = s.find(b, i + a.size());
  return j == std::string::npos ? "" : s.substr(i + a.size(), j - i - a.size());
}

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size()))
    s.replace(i, from.size(), to);
  return s;
}

struct Call {
  std::vector<uint8_t> local;
  std::string group;
  int port;
  std::vector<std::string> payloads;
  int window;
};

// Answers the SSDP search with ssdp and each Probe with wsd(probe), after
// waiting (a while at most) for the other call to come in too.
class ScriptedEnv : public platform::EnvWrapper {
 public:
  ScriptedEnv() : EnvWrapper(platform::Env::Default()) {}
  std::vector<Datagram> ssdp;
  std::function<std::vector<Datagram>(const std::string& probe)> wsd;

  std::vector<Datagram> MulticastRequest(const std::vector<uint8_t>& local,
                                         const std::string& group, int port,
                                         const std::vector<std::string>& payloads,
                                         int window_ms, std::size_t,
                                         std::size_t) override {
    std::unique_lock<std::mutex> lock(mu_);
    calls.push_back({local, group, port, payloads, window_ms});
    cv_.notify_all();
    overlapped = cv_.wait_for(lock, std::chrono::seconds(20), [&] { return calls.size() >= 2; });
    if (port == 1900) return ssdp;
    std::vector<Datagram> out;
    for (const std::string& p : payloads)
      if (wsd)
        for (Datagram& d : wsd(p)) out.push_back(std::move(d));
    return out;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Call> calls;
  bool overlapped = false;
};

// The fixture answers as if each device had sent them.
std::string probeMatchesOf(const std::string& fixtureName, const std::string& probe) {
  const std::string text = fixture(fixtureName);
  return replaced(text, between(text, "RelatesTo>", "</"), between(probe, "MessageID>", "</"));
}

class Discovery : public ::testing::Test {
 protected:
  std::vector<HttpRequest> fetched;
  std::mutex mu;
  std::function<HttpResponse(const HttpRequest&)> answer = [](const HttpRequest&) {
    return HttpResponse{};
  };
  FakeHttpClient http{[this](const HttpRequest& r) {
    {
      std::lock_guard<std::mutex> lock(mu);
      fetched.push_back(r);
    }
    return answer(r);
  }};
  ScriptedEnv env;

  AnnouncedMap run(const std::string& base = "10.1.2") {
    platform::ScopedEnvForTesting installed(&env);
    ScopedHttpClient client(http);
    return discoverAnnounced({10, 1, 2, 1}, base, 1234);
  }
  const HttpRequest* request(const std::string& url) {
    for (const HttpRequest& r : fetched)
      if (r.url == url) return &r;
    return nullptr;
  }
};

HttpResponse ok(std::string body) {
  HttpResponse r;
  r.responded = true;
  r.status = 200;
  r.body = std::move(body);
  return r;
}

const char kLocation[] = "http://10.1.2.11:8200/rootDesc.xml";

TEST_F(Discovery, SsdpWsdAndOnvifDevicesAnnounceThemselves) {
  env.ssdp = {{"10.1.2.11", replaced(fixture("ssdp_minidlna_response.txt"), "10.77.0.11",
                                     "10.1.2.11")}};
  env.wsd = [](const std::string& probe) -> std::vector<Datagram> {
    if (probe.find("wsdp:Device") != std::string::npos)
      return {{"10.1.2.12", probeMatchesOf("wsd_wsdd_probematches.xml", probe)}};
    return {{"10.1.2.13", replaced(probeMatchesOf("wsd_onvif_probematches.xml", probe),
                                   "10.77.0.13", "10.1.2.13")}};
  };
  const std::string getUrl = "http://10.1.2.12:5357/c0e60ccb-55dd-538c-b5ec-f004be5a2c3b";
  answer = [&](const HttpRequest& r) {
    if (r.url == kLocation) return ok(fixture("ssdp_minidlna_description.xml"));
    if (r.url == getUrl) return ok(fixture("wsd_wsdd_get_response.xml"));
    HttpResponse nothing;
    nothing.responded = true;
    nothing.status = 404;
    return nothing;
  };
  AnnouncedMap got = run();

  ASSERT_EQ(env.calls.size(), 2u);
  EXPECT_TRUE(env.overlapped);
  for (const Call& c : env.calls) {
    EXPECT_EQ(c.local, (std::vector<uint8_t>{10, 1, 2, 1}));
    EXPECT_EQ(c.group, "239.255.255.250");
    EXPECT_EQ(c.window, 1234);
    if (c.port == 1900) {
      EXPECT_EQ(c.payloads.size(), 1u);
      EXPECT_NE(c.payloads[0].find("ST: ssdp:all"), std::string::npos);
    } else {
      EXPECT_EQ(c.port, 3702);
      ASSERT_EQ(c.payloads.size(), 2u);
      EXPECT_NE(c.payloads[0].find(">wsdp:Device<"), std::string::npos);
      EXPECT_NE(c.payloads[1].find(">dn:NetworkVideoTransmitter<"), std::string::npos);
      EXPECT_NE(between(c.payloads[0], "MessageID>", "<"), between(c.payloads[1], "MessageID>", "<"));
    }
  }

  ASSERT_EQ(got.size(), 3u);
  const Announced& dlna = got["10.1.2.11"];
  EXPECT_EQ(dlna.ssdpName, "Ward Media Box");
  EXPECT_EQ(dlna.ssdpMaker, "Justin Maggard");
  EXPECT_EQ(dlna.ssdpModel, "MediaStore 1.3.0");
  EXPECT_EQ(dlna.server, "Debian DLNADOC/1.50 UPnP/1.0 MiniDLNA/1.3.0");
  EXPECT_FALSE(dlna.onvifCamera);
  const Announced& pc = got["10.1.2.12"];
  EXPECT_EQ(pc.wsdComputer, "RECEPTION-PC");
  EXPECT_EQ(pc.wsdName, "WSD Device RECEPTION-PC");
  EXPECT_EQ(pc.wsdMaker, "wsdd");
  EXPECT_EQ(pc.wsdModel, "wsdd");
  EXPECT_FALSE(pc.wsdPrinter);
  EXPECT_EQ(pc.ssdpName, "");
  const Announced& cam = got["10.1.2.13"];
  EXPECT_TRUE(cam.onvifCamera);
  EXPECT_EQ(cam.onvifName, "Lobby Cam");
  EXPECT_EQ(cam.onvifHardware, "IPC-2230");
  EXPECT_EQ(cam.onvifMaker, "Camco Vision");
  EXPECT_EQ(cam.wsdName, "");

  ASSERT_EQ(fetched.size(), 3u);
  const HttpRequest* desc = request(kLocation);
  ASSERT_NE(desc, nullptr);
  EXPECT_FALSE(desc->post);
  EXPECT_FALSE(desc->verifyTls);
  EXPECT_FALSE(desc->environmentProxy);
  EXPECT_LE(desc->timeout.count(), 2200);
  EXPECT_LE(desc->maxBody, 65536u);
  ASSERT_TRUE(desc->allowRedirect && desc->allowPeer);
  EXPECT_TRUE(desc->allowRedirect("http://10.1.2.11:8200/other.xml"));
  EXPECT_FALSE(desc->allowRedirect("http://10.1.2.99:8200/rootDesc.xml"));
  EXPECT_FALSE(desc->allowRedirect("ftp://10.1.2.11/x"));
  EXPECT_TRUE(desc->allowPeer("10.1.2.11", 8200));
  EXPECT_FALSE(desc->allowPeer("10.1.2.12", 8200));
  const HttpRequest* get = request(getUrl);
  ASSERT_NE(get, nullptr);
  ASSERT_TRUE(get->post);
  EXPECT_NE(get->post->find("<wsa:To>urn:uuid:c0e60ccb-55dd-538c-b5ec-f004be5a2c3b</wsa:To>"),
            std::string::npos);
  EXPECT_NE(std::find(get->headers.begin(), get->headers.end(),
                      "Content-Type: application/soap+xml; charset=utf-8"),
            get->headers.end());
  EXPECT_EQ(get->maxRedirects, 0);
  EXPECT_NE(request("http://10.1.2.13:80/onvif/device_service"), nullptr);
}

TEST_F(Discovery, RepliesAndFetchesBeyondTheSenderAreNotTaken) {
  ScopedOwnPort own(8200);
  auto ssdpFrom = [](const std::string& from, const std::string& location) {
    return Datagram{from, "HTTP/1.1 200 OK\r\nSERVER: S-" + from + "\r\nLOCATION: " + location +
                              "\r\n\r\n"};
  };
  env.ssdp = {
      ssdpFrom("10.1.3.11", "http://10.1.3.11/d.xml"),    // another /24
      ssdpFrom("10.1.2.255", "http://10.1.2.255/d.xml"),  // not a host address
      ssdpFrom("10.1.2.0", "http://10.1.2.0/d.xml"),
      ssdpFrom("10.1.2.21", "http://10.1.2.99/d.xml"),    // another host's description
      ssdpFrom("10.1.2.22", "http://127.0.0.1:8200/"),    // the program's own listener
      ssdpFrom("10.1.2.23", "file:///etc/passwd"),
      {"10.1.2.24", "HTTP/1.1 404 Not Found\r\nSERVER: nope\r\n\r\n"},
  };
  env.wsd = [](const std::string& probe) -> std::vector<Datagram> {
    if (probe.find("wsdp:Device") == std::string::npos) return {};
    const std::string wsdd = probeMatchesOf("wsd_wsdd_probematches.xml", probe);
    const std::string xaddr = replaced(
        wsdd, "<wsd:MetadataVersion>",
        "<wsd:XAddrs>http://10.1.2.98:5357/x</wsd:XAddrs><wsd:MetadataVersion>");
    return {
        {"10.1.2.31", xaddr},  // an XAddr on another host only: no Get
        {"10.1.2.32", replaced(wsdd, between(wsdd, "RelatesTo>", "</"), "urn:uuid:other")},
        {"10.9.9.9", wsdd},
    };
  };
  AnnouncedMap got = run();
  EXPECT_TRUE(fetched.empty());
  for (const HttpRequest& r : fetched) ADD_FAILURE() << r.url;
  std::vector<std::string> senders;
  for (const auto& [ip, a] : got) senders.push_back(ip);
  EXPECT_EQ(senders, (std::vector<std::string>{"10.1.2.21", "10.1.2.22", "10.1.2.23", "10.1.2.31"}));
  EXPECT_EQ(got["10.1.2.21"].server, "S-10.1.2.21");
  EXPECT_EQ(got["10.1.2.21"].ssdpName, "");
}

TEST_F(Discovery, AnotherBaseTakesNothing) {
  env.ssdp = {{"10.1.2.11", "HTTP/1.1 200 OK\r\nSERVER: s\r\n\r\n"}};
  EXPECT_TRUE(run("10.1.20").empty());
  EXPECT_TRUE(run("10.1").empty());
}

TEST_F(Discovery, FailedOrForeignFetchesLeaveTheFieldsEmpty) {
  env.ssdp = {{"10.1.2.11", "HTTP/1.1 200 OK\r\nLOCATION: http://10.1.2.11/a\r\n\r\n"},
              {"10.1.2.12", "HTTP/1.1 200 OK\r\nLOCATION: http://10.1.2.12/b\r\n\r\n"},
              {"10.1.2.13", "HTTP/1.1 200 OK\r\nLOCATION: http://10.1.2.13/c\r\n\r\n"}};
  answer = [](const HttpRequest& r) {
    HttpResponse out = ok(fixture("ssdp_minidlna_description.xml"));
    if (r.url.find(".11/") != std::string::npos) out.status = 500;
    if (r.url.find(".12/") != std::string::npos) out = HttpResponse{};
    if (r.url.find(".13/") != std::string::npos) out.body = "<html><title>x</title></html>";
    return out;
  };
  AnnouncedMap got = run();
  EXPECT_EQ(fetched.size(), 3u);
  ASSERT_EQ(got.size(), 3u);
  for (const auto& [ip, a] : got) EXPECT_EQ(a.ssdpName, "") << ip;
}

}  // namespace
}  // namespace lanvela
