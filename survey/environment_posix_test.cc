#include "survey/environment.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "base/http.h"
#include "base/settings.h"
#include "platform/loopback_testing_posix.h"

namespace lanvela {
namespace {

namespace fs = std::filesystem;

// Every address the tests use is on the loopback: the route probe, the
// echo service, and no proxy in between.
const bool kLoopbackOnly = [] {
  for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy",
                        "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    ::unsetenv(v);
  }
  ::setenv("LANVELA_ROUTE_PROBE", "127.0.0.1", 1);
  ::setenv("LANVELA_PUBLIC_IP_URL", "http://127.0.0.1:9/", 1);
  loadSettings();
  return true;
}();

// ---- the real platform of this system, on the loopback ----

TEST(RealPlatform, OutboundAddressThroughTheLoopbackProbe) {
  ASSERT_EQ(settings().RouteProbe, "127.0.0.1");
  auto ip = outboundIP();
  ASSERT_TRUE(ip.has_value());
  EXPECT_EQ(*ip, (IPv4{127, 0, 0, 1}));
  IfaceInfo info = ifaceInfoFrom(platform::env().Interfaces(), *ip);
  EXPECT_EQ(info.Adapter, "lo");
  EXPECT_EQ(info.Prefix, 8);
}

TEST(RealPlatform, OsCaptionOfThisSystem) {
  std::string caption = osCaption();
  EXPECT_NE(caption, "Windows");
  EXPECT_NE(caption.find(" [Version "), std::string::npos) << caption;
  EXPECT_EQ(caption.back(), ']');
}

// ---- publicIPFrom against stub servers on 127.0.0.1 ----

class StubServer {
 public:
  explicit StubServer(httplib::Server* server) : server_(server) {
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~StubServer() {
    server_->stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::string url(const std::string& scheme, const std::string& path) const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  httplib::Server* server_;
  int port_ = -1;
  std::thread thread_;
};

TEST(PublicIPFrom, BodiesOfAnyStatus) {
  httplib::Server server;
  std::atomic<bool> sawUserAgent{false};
  server.Get("/", [&](const httplib::Request& req, httplib::Response& res) {
    if (req.has_header("User-Agent")) sawUserAgent = true;
    res.set_content("203.0.113.7\n", "text/plain");
  });
  server.Get("/err", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("\n  error: " + std::string(100, 'x'), "text/plain");
  });
  server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
    std::string body;
    while (body.size() < 10000) body += "0123456789";
    res.set_content(body, "text/plain");
  });
  server.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/");
  });
  server.Get("/blank", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(" \r\n\t ", "text/plain");
  });
  StubServer stub(&server);

  EXPECT_EQ(publicIPFrom(stub.url("http", "/")), "203.0.113.7");
  EXPECT_FALSE(sawUserAgent);
  EXPECT_EQ(publicIPFrom(stub.url("http", "/err")),
            "error: " + std::string(54, 'x'));
  std::string big = publicIPFrom(stub.url("http", "/big"));
  EXPECT_EQ(big.size(), 64u);
  EXPECT_EQ(big.substr(0, 12), "012345678901");
  EXPECT_EQ(publicIPFrom(stub.url("http", "/moved")), "203.0.113.7");
  EXPECT_EQ(publicIPFrom(stub.url("http", "/blank")), "(조회 실패)");
  // A reply without a body fails whatever its status.
  EXPECT_EQ(publicIPFrom(stub.url("http", "/nothing-here")), "(조회 실패)");

  // publicIP asks the configured service.
  ::setenv("LANVELA_PUBLIC_IP_URL", stub.url("http", "/").c_str(), 1);
  loadSettings();
  EXPECT_EQ(publicIP(), "203.0.113.7");
  ::setenv("LANVELA_PUBLIC_IP_URL", "http://127.0.0.1:9/", 1);
  loadSettings();
}

TEST(PublicIPFrom, AnswerOfTheClient) {
  auto reply = [](bool responded, std::string body, std::string redirectUrl = "") {
    HttpResponse r;
    r.responded = responded;
    r.status = responded ? 200 : 0;
    r.body = std::move(body);
    r.redirectUrl = std::move(redirectUrl);
    return r;
  };
  struct {
    const char* name;
    HttpResponse answer;
    std::string want;
  } cases[] = {
      {"trimmed", reply(true, " \r\n203.0.113.9\n\t"), "203.0.113.9"},
      {"no response", reply(false, ""), "(조회 실패)"},
      {"blank body", reply(true, " \r\n"), "(조회 실패)"},
      {"redirects beyond the count", reply(true, "203.0.113.9", "https://127.0.0.1:9/next"),
       "(조회 실패)"},
  };
  for (const auto& c : cases) {
    std::vector<HttpRequest> asked;
    FakeHttpClient fake([&](const HttpRequest& req) {
      asked.push_back(req);
      return c.answer;
    });
    ScopedHttpClient use(fake);
    EXPECT_EQ(publicIPFrom("https://127.0.0.1:9/echo"), c.want) << c.name;
    ASSERT_EQ(asked.size(), 1u) << c.name;
    const HttpRequest& req = asked[0];
    EXPECT_EQ(req.url, "https://127.0.0.1:9/echo");
    EXPECT_EQ(req.timeout, std::chrono::seconds(6));
    EXPECT_TRUE(req.verifyTls);
    EXPECT_TRUE(req.environmentProxy);
    EXPECT_EQ(req.maxRedirects, 10);
    EXPECT_EQ(req.maxBody, 64u);
    EXPECT_TRUE(req.keepBody);
    EXPECT_EQ(req.userAgent, "");
  }
}

// A listening socket on 127.0.0.1 that the test serves by hand.
class RawListener {
 public:
  RawListener() {
    fd_ = platform::testing::listenOnLoopback(&port_);
    EXPECT_GE(fd_, 0);
  }
  ~RawListener() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(PublicIPFrom, BrokenBodyKeepsWhatArrived) {
  RawListener listener;
  std::thread server([&] {
    int c = ::accept(listener.fd(), nullptr, nullptr);
    if (c < 0) return;
    char buf[4096];
    (void)::read(c, buf, sizeof buf);
    std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 50\r\n"
        "\r\n198.51.100.4\r\n";
    (void)::write(c, reply.data(), reply.size());
    ::close(c);  // 36 bytes short
  });
  EXPECT_EQ(publicIPFrom(listener.url()), "198.51.100.4");
  server.join();
}

TEST(PublicIPFrom, TransportFailures) {
  {
    RawListener closed;
    std::string url = closed.url();
    closed.close();  // nothing listens there any more: refused
    EXPECT_EQ(publicIPFrom(url), "(조회 실패)");
  }
  EXPECT_EQ(publicIPFrom("http://127.0.0.1:0/"), "(조회 실패)");
  EXPECT_EQ(publicIPFrom("file:///etc/hostname"), "(조회 실패)");
}

TEST(PublicIPFrom, ServerThatNeverAnswersRunsIntoTheTimeLimit) {
  RawListener silent;  // the kernel completes the handshake; nobody reads
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(publicIPFrom(silent.url()), "(조회 실패)");
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::seconds(5));
  EXPECT_LT(elapsed, std::chrono::seconds(30));
}

// A self-signed certificate for 127.0.0.1, written as PEM files.
struct SelfSigned {
  fs::path dir, cert, key;

  SelfSigned() {
    dir = fs::temp_directory_path() /
          ("lanvela-environment-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    cert = dir / "cert.pem";
    key = dir / "key.pem";
    EVP_PKEY* pkey = EVP_EC_gen("P-256");
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_set_pubkey(x, pkey);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC,
        reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(x, name);
    // The name matches: only the trust in the issuer is missing.
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx,
                                              NID_subject_alt_name,
                                              "IP:127.0.0.1");
    X509_add_ext(x, san, -1);
    X509_EXTENSION_free(san);
    X509_sign(x, pkey, EVP_sha256());
    FILE* f = std::fopen(cert.c_str(), "w");
    PEM_write_X509(f, x);
    std::fclose(f);
    f = std::fopen(key.c_str(), "w");
    PEM_write_PrivateKey(f, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    X509_free(x);
    EVP_PKEY_free(pkey);
  }
  ~SelfSigned() { fs::remove_all(dir); }
};

TEST(PublicIPFrom, UntrustedCertificateFails) {
  SelfSigned pem;
  httplib::SSLServer server(pem.cert.c_str(), pem.key.c_str());
  ASSERT_TRUE(server.is_valid());
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("203.0.113.7\n", "text/plain");
  });
  StubServer stub(&server);

  // The server itself answers a client that does not verify.
  httplib::SSLClient unverified("127.0.0.1", stub.port());
  unverified.enable_server_certificate_verification(false);
  auto res = unverified.Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "203.0.113.7\n");

  EXPECT_EQ(publicIPFrom(stub.url("https", "/")), "(조회 실패)");
}

}  // namespace
}  // namespace lanvela
