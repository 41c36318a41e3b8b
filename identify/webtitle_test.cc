#include "identify/webtitle.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/http.h"
#include "base/self.h"

namespace lanvela {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// --- Loopback devices --------------------------------------------------

std::string loopback(int n) { return "127.0.0." + std::to_string(n); }

struct Request {
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case

  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  }
};

struct Reply {
  Reply(std::string b, std::chrono::milliseconds hold = 0ms)
      : bytes(std::move(b)), holdOpen(hold) {}
  std::string bytes;                   // the raw response
  std::chrono::milliseconds holdOpen;  // how long the connection stays open afterwards
};

using Handler = std::function<Reply(const Request&)>;

// A raw HTTP response.
std::string page(int status, std::string_view body, std::string_view extraHeaders = "") {
  std::string r = "HTTP/1.1 " + std::to_string(status) +
                  " Status\r\n"
                  "Content-Type: text/html\r\n"
                  "Content-Length: " +
                  std::to_string(body.size()) +
                  "\r\n"
                  "Connection: close\r\n";
  r += extraHeaders;
  r += "\r\n";
  r += body;
  return r;
}

std::string redirect(int status, std::string_view location, std::string_view body = "") {
  return page(status, body, "Location: " + std::string(location) + "\r\n");
}

std::string gzip(std::string_view data) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

// A self-signed certificate that expired yesterday.
SSL_CTX* deviceTls() {
  static SSL_CTX* const ctx = [] {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -2 * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert), -86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("printer.local"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    SSL_CTX* c = SSL_CTX_new(TLS_server_method());
    if (!key || X509_sign(cert, key, EVP_sha256()) == 0 || !c ||
        SSL_CTX_use_certificate(c, cert) != 1 || SSL_CTX_use_PrivateKey(c, key) != 1) {
      throw std::runtime_error("test certificate");
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return c;
  }();
  return ctx;
}

int listenOn(const std::string& ip, int port) {
  std::signal(SIGPIPE, SIG_IGN);  // a client may hang up while a reply is written
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on " + ip + ":" + std::to_string(port));
  }
  return fd;
}

// A web interface on ip:port, one request per connection, over TLS when
// given a context. Records every request it reads.
class Device {
 public:
  Device(const std::string& ip, int port, Handler handler, SSL_CTX* tls = nullptr)
      : fd_(listenOn(ip, port)),
        handler_(std::move(handler)),
        tls_(tls),
        thread_([this] { serve(); }) {}

  ~Device() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
    ::close(fd_);
  }

  int connections() const { return connections_; }

  std::vector<Request> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  void serve() {
    while (!stopping()) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++connections_;
      timeval tv{3, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      SSL* ssl = nullptr;
      if (tls_) {
        ssl = SSL_new(tls_);
        SSL_set_fd(ssl, c);
        if (SSL_accept(ssl) != 1) {
          SSL_free(ssl);
          ::close(c);
          continue;
        }
      }
      converse(c, ssl);
      if (ssl) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
      }
      ::close(c);
    }
  }

  void converse(int c, SSL* ssl) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      long n = ssl ? SSL_read(ssl, buf, sizeof buf) : ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      head.append(buf, static_cast<std::size_t>(n));
    }
    Request req;
    std::size_t lineEnd = head.find("\r\n");
    std::string line = head.substr(0, lineEnd);
    std::size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    if (sp1 != std::string::npos && sp2 > sp1) req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    for (std::size_t pos = lineEnd + 2; pos < head.size();) {
      std::size_t end = head.find("\r\n", pos);
      if (end == std::string::npos || end == pos) break;
      std::string h = head.substr(pos, end - pos);
      std::size_t colon = h.find(':');
      if (colon != std::string::npos) {
        std::string name = h.substr(0, colon);
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::size_t v = h.find_first_not_of(' ', colon + 1);
        req.headers[name] = v == std::string::npos ? "" : h.substr(v);
      }
      pos = end + 2;
    }
    {
      std::lock_guard lock(mu_);
      requests_.push_back(req);
    }
    const Reply reply = handler_(req);
    for (std::size_t off = 0; off < reply.bytes.size();) {
      const std::size_t chunk = std::min<std::size_t>(reply.bytes.size() - off, 16384);
      long n = ssl ? SSL_write(ssl, reply.bytes.data() + off, static_cast<int>(chunk))
                   : ::send(c, reply.bytes.data() + off, chunk, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<std::size_t>(n);
    }
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, reply.holdOpen, [this] { return stop_; });
  }

  bool stopping() const {
    std::lock_guard lock(mu_);
    return stop_;
  }

  int fd_;
  Handler handler_;
  SSL_CTX* tls_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::vector<Request> requests_;
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// Accepts connections (the kernel completes them) and never answers.
class SilentDevice {
 public:
  SilentDevice(const std::string& ip, int port) : fd_(listenOn(ip, port)) {}
  ~SilentDevice() { ::close(fd_); }

 private:
  int fd_;
};

Handler serves(std::string body) {
  return [body = std::move(body)](const Request&) { return Reply(page(200, body)); };
}

Handler titled(const std::string& title) {
  return serves("<html><head><title>" + title + "</title></head></html>");
}

double secondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::string kFFFD = "\xEF\xBF\xBD";

// --- Pure parts --------------------------------------------------------

TEST(WebTargets, FixedOrderWithSchemesAndExplicitPorts) {
  struct {
    std::vector<int> open;
    std::vector<std::pair<std::string, bool>> want;
  } cases[] = {
      {{22, 445}, {}},
      {{}, {}},
      {{443, 8080, 80},
       {{"http://10.1.2.3:80/", false},
        {"http://10.1.2.3:8080/", false},
        {"https://10.1.2.3:443/", true}}},
      {{9100, 8080, 8000, 5900, 5001, 5000, 3389, 631, 554, 515, 445, 443, 139, 80, 23, 22, 21},
       {{"http://10.1.2.3:80/", false},
        {"http://10.1.2.3:8080/", false},
        {"http://10.1.2.3:8000/", false},
        {"http://10.1.2.3:5000/", false},
        {"http://10.1.2.3:631/", false},
        {"https://10.1.2.3:443/", true},
        {"https://10.1.2.3:5001/", true}}},
      {{5001, 5001, 80}, {{"http://10.1.2.3:80/", false}, {"https://10.1.2.3:5001/", true}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, bool>> got;
    for (const WebTarget& t : webTargets("10.1.2.3", c.open)) got.emplace_back(t.url, t.tls);
    EXPECT_EQ(got, c.want) << ::testing::PrintToString(c.open);
  }
}

TEST(CleanTitle, Table) {
  const std::string hangul40 = repeat("가", 40);
  struct {
    const char* name;
    std::string raw;
    std::string want;
  } cases[] = {
      {"blank runs become one blank", " \r\n Printer \r\n\t  Setup\fPage ", "Printer Setup Page"},
      {"empty", "", ""},
      {"blanks only", " \n\t\r ", ""},
      {"no-break and ideographic spaces trimmed", "\xC2\xA0 NAS \xE3\x80\x80", "NAS"},
      {"NEL and narrow no-break space trimmed",
       "\xC2\x85"
       "Cam\xE2\x80\xAF",
       "Cam"},
      {"vertical tab trimmed, not collapsed", "\x0B x\x0B\x0By \x0B", "x\x0B\x0By"},
      {"no-break spaces only", "\xC2\xA0\xE2\x80\x83\xC2\xA0", ""},
      {"inner no-break spaces kept",
       "a\xC2\xA0\xC2\xA0"
       "b",
       "a\xC2\xA0\xC2\xA0"
       "b"},
      {"lone 0xA0 is no space",
       "\xA0"
       "Copier\xA0",
       "\xA0"
       "Copier\xA0"},
      {"overlong space is no space", "\xC0\xA0x", "\xC0\xA0x"},
      {"zero-width space is no white space",
       "\xE2\x80\x8B"
       "Cam",
       "\xE2\x80\x8B"
       "Cam"},
      {"amp", "R&amp;D &amp;&amp; QA", "R&D && QA"},
      {"one pass", "&amp;gt; &amp;lt;&lt; &amp;amp;", "&gt; &lt;< &amp;"},
      {"all five", "&lt;b&gt; &quot;q&quot; &#39;s&#39;", "<b> \"q\" 's'"},
      {"other references left", "&nbsp;A&#34;B&#x27;C&AMP;D&apos;",
       "&nbsp;A&#34;B&#x27;C&AMP;D&apos;"},
      {"entities after trimming", " &nbsp;Title&nbsp; ", "&nbsp;Title&nbsp;"},
      {"cut counts decoded entities", repeat("a", 38) + "&amp;&amp;&amp;", repeat("a", 38) + "&&"},
      {"40 ASCII kept", repeat("a", 40), repeat("a", 40)},
      {"41 ASCII cut", repeat("a", 41), repeat("a", 40)},
      {"40 Korean kept", hangul40, hangul40},
      {"41 Korean cut", hangul40 + "나", hangul40},
      {"40 invalid bytes kept raw", repeat("\xB0\xA1", 20), repeat("\xB0\xA1", 20)},
      {"42 invalid bytes cut to replacement characters", repeat("\xB0\xA1", 21), repeat(kFFFD, 40)},
      {"invalid byte replaced only when cut", "프린터\xFF" + repeat("a", 37),
       "프린터" + kFFFD + repeat("a", 36)},
      {"surrogate bytes are invalid", "\xED\xA0\x80" + repeat("a", 38),
       repeat(kFFFD, 3) + repeat("a", 37)},
      {"four-byte character kept whole",
       repeat("a", 39) + "\xF0\x9F\x98\x80"
                         "b",
       repeat("a", 39) + "\xF0\x9F\x98\x80"},
      {"truncated sequence at the end", repeat("a", 40) + "\xE3\x80", repeat("a", 40)},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanTitle(c.raw), c.want) << c.name;
}

TEST(PageTitle, Table) {
  struct {
    const char* name;
    std::string body;
    std::string want;
  } cases[] = {
      {"upper-case tags, attributes, line breaks",
       "<HTML><HEAD><TITLE lang=\"ko\"\r\n  data-x='1'>\r\n  Web  Image\r\n\r\n Monitor "
       "</TITLE></HEAD>",
       "Web Image Monitor"},
      {"mixed case", "<TiTlE>Mixed</tItLe>", "Mixed"},
      {"first of two", "<title>first</title><title>second</title>", "first"},
      {"first is empty", "<title></title><title>second</title>", ""},
      {"no closing tag", "<title>open", ""},
      {"no title", "<html><body>hello</body></html>", ""},
      {"empty body", "", ""},
      {"angle bracket inside", "<title>a > b</title>", "a > b"},
      {"EUC-KR bytes", "<title>\xC7\xC1\xB8\xB0\xC5\xCD</title>", "\xC7\xC1\xB8\xB0\xC5\xCD"},
      {"invalid byte in opening tag", "<title x='\xB0\xA1'>\xC7\xC1</title>", "\xC7\xC1"},
      {"NUL bytes before", std::string("\0\0<title>nul</title>", 20), "nul"},
  };
  for (const auto& c : cases) EXPECT_EQ(pageTitle(c.body), c.want) << c.name;
}

// --- Against loopback devices -----------------------------------------

TEST(HttpTitle, NoWebPortNoConnection) {
  const std::string ip = loopback(20);
  std::vector<std::unique_ptr<Device>> devices;
  for (int port : {80, 8080, 8000, 5000, 631, 443, 5001}) {
    devices.push_back(std::make_unique<Device>(ip, port, titled("Should not be read")));
  }
  EXPECT_EQ(httpTitle(ip, {22, 445}), "");
  EXPECT_EQ(httpTitle(ip, {}), "");
  std::this_thread::sleep_for(100ms);
  for (const auto& d : devices) EXPECT_EQ(d->connections(), 0);
}

// Every web port is asked, all at once; FirstTitleInTargetOrderWins shows
// the order in which their answers count.
TEST(HttpTitle, AsksEveryWebPortOnce) {
  const std::string ip = loopback(21);
  std::mutex mu;
  std::vector<int> order;
  std::vector<std::unique_ptr<Device>> devices;
  for (int port : {5001, 443, 631, 5000, 8000, 8080, 80}) {
    auto handler = [&, port](const Request&) {
      std::lock_guard lock(mu);
      order.push_back(port);
      return Reply(page(200, "<html><body>no title here</body></html>"));
    };
    devices.push_back(std::make_unique<Device>(
        ip, port, handler, port == 443 || port == 5001 ? deviceTls() : nullptr));
  }
  EXPECT_EQ(httpTitle(ip, {5001, 443, 9100, 631, 5000, 8000, 8080, 80, 22}), "");
  std::lock_guard lock(mu);
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, (std::vector<int>{80, 443, 631, 5000, 5001, 8000, 8080}));
}

TEST(HttpTitle, FirstTitleInTargetOrderWins) {
  const std::string ip = loopback(22);
  Device p80(ip, 80, titled("Port 80"));
  Device p8080(ip, 8080, titled("Port 8080"));
  Device p443(ip, 443, titled("Port 443"), deviceTls());

  // All three answer at once; the first in the targets' order counts.
  EXPECT_EQ(httpTitle(ip, {443, 8080, 80}), "Port 80");
  EXPECT_EQ(httpTitle(ip, {443, 8080}), "Port 8080");
  EXPECT_EQ(httpTitle(ip, {443}), "Port 443");
  EXPECT_EQ(p80.requests().size(), 1u);
  EXPECT_EQ(p8080.requests().size(), 2u);
  EXPECT_EQ(p443.requests().size(), 3u);
}

TEST(HttpTitle, UpperCaseTagsWithAttributesAndLineBreaks) {
  const std::string ip = loopback(23);
  Device d(ip, 80,
           serves("<HTML>\r\n<HEAD>\r\n<TITLE ID=\"t\"\r\n CLASS=main>\r\n   Web\r\n\r\n   Image  "
                  "Monitor\r\n</TITLE>"));
  EXPECT_EQ(httpTitle(ip, {80}), "Web Image Monitor");
}

TEST(HttpTitle, SkipsRefusedEmptyAndBlankTitles) {
  const std::string ip = loopback(24);  // nothing listens on port 80
  Device empty(ip, 8080, serves("<title></title>"));
  Device blank(ip, 8000, serves("<title> \r\n\t </title>"));
  Device good(ip, 5000, titled("DiskStation"));
  EXPECT_EQ(httpTitle(ip, {80, 8080, 8000, 5000}), "DiskStation");
  EXPECT_EQ(empty.requests().size(), 1u);
  EXPECT_EQ(blank.requests().size(), 1u);
}

TEST(HttpTitle, EntitiesReplacedOnce) {
  const std::string ip = loopback(25);
  Device d(ip, 80, titled("R&amp;D &amp;gt; Lab&nbsp;&#34;2&#34;"));
  EXPECT_EQ(httpTitle(ip, {80}), "R&D &gt; Lab&nbsp;&#34;2&#34;");
}

TEST(HttpTitle, KoreanTitleCutAt40Characters) {
  const std::string forty = repeat("복합기관리", 8);
  Device d40(loopback(26), 80, titled(forty));
  Device d41(loopback(27), 80, titled(forty + "자"));
  EXPECT_EQ(httpTitle(loopback(26), {80}), forty);
  EXPECT_EQ(httpTitle(loopback(27), {80}), forty);
}

TEST(HttpTitle, StatusIsNotLookedAt) {
  struct {
    int status;
    std::string extra;
  } cases[] = {{401, "WWW-Authenticate: Basic realm=\"x\"\r\n"}, {404, ""}, {500, ""}, {302, ""}};
  int n = 28;
  for (const auto& c : cases) {
    const std::string ip = loopback(n++);
    const std::string title = "Error " + std::to_string(c.status);
    Device d(ip, 80, [&](const Request&) {
      return Reply(page(c.status, "<title>" + title + "</title>", c.extra));
    });
    EXPECT_EQ(httpTitle(ip, {80}), title);
    EXPECT_EQ(d.requests().size(), 1u) << c.status;
  }
}

void expectProbeHeaders(const std::vector<Request>& reqs, const std::string& host) {
  for (const Request& r : reqs) {
    EXPECT_EQ(r.header("user-agent"), "Lanvela/1.0") << r.target;
    EXPECT_EQ(r.header("host"), host) << r.target;
    EXPECT_EQ(r.header("accept-encoding"), "gzip") << r.target;
  }
}

TEST(HttpTitle, ThirdRedirectResponseIsTheAnswer) {
  const std::string ip = loopback(32);
  Device d(ip, 80, [](const Request& r) {
    if (r.target == "/") return Reply(redirect(302, "/a", "<title>hop 1</title>"));
    if (r.target == "/a") return Reply(redirect(301, "/b", "<title>hop 2</title>"));
    if (r.target == "/b") return Reply(redirect(307, "/c", "<title>Third hop</title>"));
    return Reply(page(200, "<title>Final</title>"));
  });
  EXPECT_EQ(httpTitle(ip, {80}), "Third hop");
  const auto reqs = d.requests();
  std::vector<std::string> targets;
  for (const Request& r : reqs) targets.push_back(r.target);
  EXPECT_EQ(targets, (std::vector<std::string>{"/", "/a", "/b"}));
  expectProbeHeaders(reqs, ip + ":80");
}

TEST(HttpTitle, UnfollowedRedirectIsNeverFetched) {
  // The third response redirects to a titled page and has no title itself;
  // the next target is refused.
  const std::string ip = loopback(46);
  Device d(ip, 80, [&](const Request& r) {
    if (r.target == "/") return Reply(redirect(302, "/a"));
    if (r.target == "/a") return Reply(redirect(302, "/b"));
    return Reply(redirect(302, "http://" + ip + ":8000/"));
  });
  Device beyond(ip, 8000, titled("Beyond"));
  EXPECT_EQ(httpTitle(ip, {80, 8080}), "");
  EXPECT_EQ(d.requests().size(), 3u);
  EXPECT_EQ(beyond.connections(), 0);
}

TEST(HttpTitle, RedirectToLoginPage) {
  // Absolute, to a port that is not among the open ones.
  const std::string ip = loopback(33);
  Device start(ip, 80, [&](const Request&) {
    return Reply(redirect(302, "http://" + ip + ":8080/login.html"));
  });
  Device login(ip, 8080, [](const Request& r) {
    return Reply(r.target == "/login.html" ? page(200, "<title>Login</title>") : page(404, ""));
  });
  EXPECT_EQ(httpTitle(ip, {80}), "Login");
  ASSERT_EQ(start.requests().size(), 1u);
  ASSERT_EQ(login.requests().size(), 1u);
  expectProbeHeaders(start.requests(), ip + ":80");
  expectProbeHeaders(login.requests(), ip + ":8080");

  // Relative, over https.
  const std::string ip2 = loopback(34);
  Device tls(
      ip2, 443,
      [](const Request& r) {
        if (r.target == "/") return Reply(redirect(303, "/cgi-bin/login.cgi?lang=ko"));
        return Reply(page(200, "<title>Sign in</title>"));
      },
      deviceTls());
  EXPECT_EQ(httpTitle(ip2, {443}), "Sign in");
  const auto reqs = tls.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].target, "/cgi-bin/login.cgi?lang=ko");
  expectProbeHeaders(reqs, ip2 + ":443");
}

TEST(HttpTitle, BodyLimitCountsDecompressedBytes) {
  const std::string title = "<title>Edge</title>";
  const std::string pad(1000, 'y');
  struct {
    const char* name;
    std::string body;
    bool gzipped;
    std::string want;
  } cases[] = {
      {"title ends at byte 65536", std::string(65536 - title.size(), 'x') + title, false, "Edge"},
      {"title ends at byte 65537", std::string(65537 - title.size(), 'x') + title + pad, false, ""},
      {"title early in a large page", "<title>Early</title>" + std::string(300000, 'x'), false,
       "Early"},
      {"title past the limit, compressed", std::string(65536, 'x') + title + pad, true, ""},
      {"title before the limit, compressed", std::string(65536 - title.size(), 'x') + title + pad,
       true, "Edge"},
  };
  int n = 35;
  for (const auto& c : cases) {
    const std::string ip = loopback(n++);
    Device d(ip, 80, [&](const Request&) {
      return Reply(c.gzipped ? page(200, gzip(c.body), "Content-Encoding: gzip\r\n")
                             : page(200, c.body));
    });
    EXPECT_EQ(httpTitle(ip, {80}), c.want) << c.name;
  }
}

TEST(HttpTitle, GzipEncodedPage) {
  const std::string ip = loopback(60);
  Device d(ip, 80, [](const Request&) {
    return Reply(page(200, gzip("<html><head><title>IP Camera</title></head></html>"),
                      "Content-Encoding: gzip\r\n"));
  });
  EXPECT_EQ(httpTitle(ip, {80}), "IP Camera");
}

// Text that compresses poorly, so that half of its gzip form holds its
// start.
std::string noise(size_t n) {
  std::string out;
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245 + 12345;
    out += static_cast<char>('a' + (x >> 16) % 26);
  }
  return out;
}

TEST(HttpTitle, OnlyGzipIsDecodedOtherCodingsAsTheyArrived) {
  const std::string html = "<html><head><title>Coded</title></head><body>" + noise(20000);
  const std::string packed = gzip(html);
  std::string badCheck = packed;
  badCheck[badCheck.size() - 8] = static_cast<char>(badCheck[badCheck.size() - 8] ^ 0xFF);
  struct {
    const char* coding;  // the Content-Encoding header's value
    std::string body;
  } cases[] = {
      {"UTF-8", html},
      {"text/html", html},
      {"br", html},
      {"deflate, gzip", html},
      {"", html},
      {"gzip", packed},
      {"identity, GZIP", packed},
      {"x-gzip", packed},
      {"gzip", html},                                 // not gzip after all
      {"gzip", badCheck},                             // fails after the title
      {"gzip", packed.substr(0, packed.size() / 2)},  // cut short
  };
  const std::string ip = loopback(91);
  for (const auto& c : cases) {
    Device d(ip, 80, [&](const Request&) {
      return Reply(page(200, c.body, "Content-Encoding: " + std::string(c.coding) + "\r\n"));
    });
    EXPECT_EQ(httpTitle(ip, {80}), "Coded") << c.coding << " " << c.body.size();
  }
}

TEST(HttpTitle, OnlyRedirectStatusesAreFollowed) {
  const std::string ip = loopback(92);
  struct {
    int status;
    std::string want;
  } cases[] = {
      {301, "Target"}, {308, "Target"}, {300, "Own 300"}, {304, ""}, {305, "Own 305"},
  };
  for (const auto& c : cases) {
    const std::string own = "<title>Own " + std::to_string(c.status) + "</title>";
    Device start(ip, 80, [&](const Request&) {
      return Reply(redirect(c.status, "http://" + ip + ":8080/", own));
    });
    Device target(ip, 8080, titled("Target"));
    EXPECT_EQ(httpTitle(ip, {80}), c.want) << c.status;
    EXPECT_EQ(target.requests().size(), c.want == "Target" ? 1u : 0u) << c.status;
  }
}

TEST(HttpTitle, NeverAsksTheOwnListener) {
  ScopedOwnPort own(8123);
  Device self(loopback(1), 8123, titled("Self"));
  Device selfToo(loopback(2), 8123, titled("Self"));
  Device elsewhere(loopback(1), 8124, titled("Elsewhere"));
  const std::string ip = loopback(93);
  struct {
    std::string location;
    std::string want;  // the redirect's own title unless it is followed
  } cases[] = {
      {"http://127.0.0.1:8123/quit", "Moved"},
      {"http://localhost:8123/quit", "Moved"},
      {"http://LocalHost.:8123/quit", "Moved"},
      {"http://127.1:8123/quit", "Moved"},
      {"http://2130706433:8123/quit", "Moved"},
      {"http://0.0.0.0:8123/quit", "Moved"},
      {"http://[::ffff:127.0.0.1]:8123/quit", "Moved"},
      {"http://127.0.0.2:8123/quit", "Moved"},
      {"//127.0.0.1:8123/quit", "Moved"},
      // Another address: another device, never followed.
      {"http://127.0.0.1:8124/", "Moved"},
  };
  for (const auto& c : cases) {
    Device d(ip, 80, [&](const Request&) {
      return Reply(redirect(302, c.location, "<title>Moved</title>"));
    });
    EXPECT_EQ(httpTitle(ip, {80}), c.want) << c.location;
    EXPECT_EQ(d.requests().size(), 1u) << c.location;
  }
  EXPECT_EQ(self.connections(), 0);
  EXPECT_EQ(selfToo.connections(), 0);
  EXPECT_EQ(elsewhere.connections(), 0);
}

// A start page that sends the probe to another device (or out to the
// internet) is not followed there: the device is named by its own answer.
// Its own address on another port or scheme is the device itself.
TEST(HttpTitle, RedirectsStayOnTheDevice) {
  const std::string ip = loopback(95);
  Device other(loopback(96), 80, titled("Other device"));
  Device login(ip, 8080, titled("Camera login"));
  struct {
    std::string location;
    std::string want;
  } cases[] = {
      {"http://" + loopback(96) + "/", "Moved"},
      {"http://example.invalid/", "Moved"},
      {"http://" + ip + ":8080/login", "Camera login"},
  };
  for (const auto& c : cases) {
    Device d(ip, 80, [&](const Request&) {
      return Reply(redirect(302, c.location, "<title>Moved</title>"));
    });
    EXPECT_EQ(httpTitle(ip, {80}), c.want) << c.location;
  }
  EXPECT_EQ(other.connections(), 0);
}

TEST(HttpTitle, OwnListenerIsNoDevice) {
  ScopedOwnPort own(80);
  Device self(loopback(1), 80, titled("Self"));
  Device other(loopback(1), 8080, titled("Other"));
  Device selfToo(loopback(94), 80, titled("Self"));
  EXPECT_EQ(httpTitle(loopback(1), {80, 8080}), "Other");
  EXPECT_EQ(httpTitle(loopback(94), {80}), "");
  EXPECT_EQ(self.connections(), 0);
  EXPECT_EQ(selfToo.connections(), 0);
}

TEST(HttpTitle, HttpsWithExpiredSelfSignedCertificate) {
  Device d443(loopback(61), 443, titled("Secure NAS"), deviceTls());
  Device d5001(loopback(62), 5001, titled("DSM"), deviceTls());
  EXPECT_EQ(httpTitle(loopback(61), {443}), "Secure NAS");
  EXPECT_EQ(httpTitle(loopback(62), {5001}), "DSM");
}

TEST(HttpTitle, SilentDeviceIsGivenUp) {
  const std::string ip = loopback(63);
  SilentDevice silent(ip, 80);
  Device next(ip, 8080, titled("Router"));
  const auto t0 = Clock::now();
  EXPECT_EQ(httpTitle(ip, {80, 8080}), "Router");
  const double s = secondsSince(t0);
  EXPECT_GT(s, 2.0);
  EXPECT_LT(s, 4.0);
}

TEST(HttpTitle, StalledBodyUsesWhatArrived) {
  const std::string ip = loopback(64);
  Device d(ip, 80, [](const Request&) {
    return Reply(
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 99999\r\n\r\n"
        "<html><title>Partial</title>",
        5s);
  });
  Device later(ip, 8080, titled("Later"));
  // Asked at the same time, but port 80's title comes first.
  EXPECT_EQ(httpTitle(ip, {80, 8080}), "Partial");
  EXPECT_EQ(later.requests().size(), 1u);
}

TEST(HttpTitle, RedirectsShareTheTargetBudget) {
  const std::string ip = loopback(65);
  SilentDevice silent(ip, 8000);
  Device slow(ip, 80, [&](const Request&) {
    std::this_thread::sleep_for(1800ms);
    return Reply(redirect(302, "http://" + ip + ":8000/"));
  });
  Device next(ip, 8080, titled("Next"));
  const auto t0 = Clock::now();
  EXPECT_EQ(httpTitle(ip, {80, 8080}), "Next");
  // 1.8 s plus a fresh 2.2 s for the redirect would take 4 s.
  EXPECT_LT(secondsSince(t0), 3.2);
  EXPECT_EQ(next.requests().size(), 1u);
}

TEST(HttpTitle, AnswersOfTheClient) {
  const std::string ip = loopback(90);
  const std::string at80 = "http://" + ip + ":80/", at8080 = "http://" + ip + ":8080/";
  auto answer = [](std::string body, std::string url = "", std::string redirectUrl = "") {
    HttpResponse r;
    r.responded = true;
    r.status = redirectUrl.empty() ? 200 : 302;
    r.body = std::move(body);
    r.url = std::move(url);
    r.redirectUrl = std::move(redirectUrl);
    return r;
  };
  struct {
    const char* name;
    std::map<std::string, HttpResponse> answers;  // by target; none: no response
    std::string want;
    std::vector<std::string> asked;
  } cases[] = {
      {"page reached over a redirect",
       {{at80, answer("<title>Login</title>", "http://" + ip + ":8081/login")}},
       "Login",
       {at80, at8080}},
      {"no response, then the next target",
       {{at8080, answer("<title>Router</title>", at8080)}},
       "Router",
       {at80, at8080}},
      {"unfollowed redirect is the answer",
       {{at80, answer("<title>Moved</title>", at80, "http://" + ip + ":9/")}},
       "Moved",
       {at80, at8080}},
      {"no title anywhere", {{at80, answer("<html></html>")}, {at8080, answer("")}}, "",
       {at80, at8080}},
  };
  for (const auto& c : cases) {
    std::mutex mu;
    std::vector<HttpRequest> asked;
    FakeHttpClient fake([&](const HttpRequest& req) {
      std::lock_guard lock(mu);
      asked.push_back(req);
      auto it = c.answers.find(req.url);
      return it == c.answers.end() ? HttpResponse{} : it->second;
    });
    ScopedHttpClient use(fake);
    EXPECT_EQ(httpTitle(ip, {8080, 80}), c.want) << c.name;
    std::vector<std::string> urls;
    for (const HttpRequest& req : asked) {
      urls.push_back(req.url);
      EXPECT_EQ(req.timeout, 2200ms);
      EXPECT_FALSE(req.verifyTls);
      EXPECT_FALSE(req.environmentProxy);
      EXPECT_EQ(req.maxRedirects, 2);
      EXPECT_TRUE(req.allowRedirect);
      EXPECT_TRUE(req.allowPeer);
      EXPECT_EQ(req.connections, HttpConnections::kFresh);
      EXPECT_EQ(req.maxBody, 65536u);
      EXPECT_TRUE(req.keepBody);
      EXPECT_EQ(req.headers, std::vector<std::string>{"Connection: close"});
      EXPECT_FALSE(req.post);
      EXPECT_EQ(req.userAgent, "Lanvela/1.0");
      EXPECT_EQ(req.acceptEncoding, "gzip");
      EXPECT_TRUE(req.http11);
      EXPECT_TRUE(req.hostAsWritten);
    }
    // Every target is asked at the same time.
    std::sort(urls.begin(), urls.end());
    EXPECT_EQ(urls, c.asked) << c.name;
  }
}

TEST(HttpTitle, EucKrTitles) {
  const std::string shortTitle = "\xC7\xC1\xB8\xB0\xC5\xCD \xBC\xB3\xC1\xA4";  // "프린터 설정"
  Device shortDev(loopback(66), 80, titled(shortTitle));
  Device longDev(loopback(67), 80, titled(repeat("\xB0\xA1", 25)));  // "가" x 25
  EXPECT_EQ(httpTitle(loopback(66), {80}), shortTitle);
  EXPECT_EQ(httpTitle(loopback(67), {80}), repeat(kFFFD, 40));
}

TEST(HttpTitle, ConcurrentCalls) {
  constexpr int kN = 6;
  std::vector<std::unique_ptr<Device>> devices;
  for (int i = 0; i < kN; ++i) {
    devices.push_back(std::make_unique<Device>(loopback(70 + i), i % 2 ? 443 : 8080,
                                               titled("Device " + std::to_string(i)),
                                               i % 2 ? deviceTls() : nullptr));
  }
  std::vector<std::string> got(kN);
  std::vector<std::thread> threads;
  for (int i = 0; i < kN; ++i) {
    threads.emplace_back([&, i] { got[i] = httpTitle(loopback(70 + i), {80, 443, 8080}); });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kN; ++i) EXPECT_EQ(got[i], "Device " + std::to_string(i));
}

// --- Server and realm ----------------------------------------------------

TEST(AuthRealm, Table) {
  struct {
    std::string header;
    std::string want;
  } cases[] = {
      {"Basic realm=\"HP LaserJet\"", "HP LaserJet"},
      {"basic REALM=\"x\"", "x"},
      {"Digest qop=\"auth\", realm=\"Login to 2J0123PAZ\", nonce=\"abc\"", "Login to 2J0123PAZ"},
      {"Digest realm = \"spaced\" , nonce=\"n\"", "spaced"},
      {"Basic realm=token-form", "token-form"},
      {"Negotiate, Basic realm=\"second challenge\"", "second challenge"},
      {"Negotiate YIIabc+/==, Basic realm=\"after token68\"", "after token68"},
      {"Digest nonce=\"realm=\\\"no\\\"\", realm=\"yes\"", "yes"},
      {"Basic realm=\"a \\\"quoted\\\" \\\\ word\"", "a \"quoted\" \\ word"},
      {"Basic realm=\"  padded  \"", "padded"},
      {"Basic realm=\"\"", ""},
      {"Basic realm=\"never closed", ""},
      {"Basic realm=\"ends in a backslash\\", ""},
      {"Basic", ""},
      {"", ""},
      {"Basic myrealm=\"no\"", ""},
      {"Basic realm=\"tab\tand\x01" "control\"", "tab and control"},
      {"Basic realm=\"\xED\x99\x88\xFF\"", "\xED\x99\x88" + kFFFD},
      {"Basic realm=\"" + repeat("r", 100) + "\"", repeat("r", 64)},
      {"Basic realm=\"" + repeat("r", 63) + "\xED\x99\x88\"", repeat("r", 63)},
  };
  for (const auto& c : cases) EXPECT_EQ(authRealm(c.header), c.want) << c.header;
}

TEST(MakerHint, Table) {
  struct {
    std::string server, realm, want;
  } cases[] = {
      {"Hikvision-Webs", "", "Hikvision-Webs"},
      {"HP HTTP Server; HP LaserJet 400 - CF286A", "", "HP"},
      {"Synology/DSM", "", "Synology"},
      {"RICOH Network Printer D model", "", "RICOH"},
      {"Apache/2.4.57 (Debian)", "", ""},
      {"nginx", "", ""},
      {"NGINX/1.25", "", ""},
      {"lighttpd/1.4.69", "", ""},
      {"Microsoft-IIS/10.0", "", ""},
      {"Microsoft-HTTPAPI/2.0", "", ""},
      {"GoAhead-Webs", "", ""},
      {"GoAhead-http", "", ""},
      {"Boa/0.94.14rc21", "", ""},
      {"thttpd/2.29", "", ""},
      {"mini_httpd/1.30 26Oct2018", "", ""},
      {"uhttpd", "", ""},
      {"Jetty(9.4.43.v20210629)", "", ""},
      {"cpp-httplib/0.11.4", "", ""},
      {"SimpleHTTP/0.6 Python/3.11.2", "", ""},
      {"BaseHTTP/0.6 Python/3.11.2", "", ""},
      {"Werkzeug/2.2.2 Python/3.11.2", "", ""},
      {"Apache-Coyote/1.1", "", ""},
      {"", "", ""},
      {"Apache", "TP-LINK Wireless N Router WR841N", "TP-LINK"},
      {"", "NETGEAR DGN2200", "NETGEAR"},
      {"", "Login to 2J0123PAZ", ""},
      {"", "Restricted area", ""},
      {"", "index.html", ""},
      {"", "192.168.0.1", ""},
      {"", "GoAhead", ""},
      {"", "IP Camera", ""},
      {"", "x", ""},
      {"Hikvision-Webs", "NETGEAR", "Hikvision-Webs"},
      {"(Unix)", "Canon", "Canon"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(makerHint({"", c.server, c.realm}), c.want) << c.server << " | " << c.realm;
  }
}

// A camera's 401 on port 80 gives the realm; the Server header is that of
// the first response, the title that of the first page with one.
TEST(HttpProbe, ServerAndRealmOfTheReplies) {
  const std::string ip = loopback(95);
  Device camera(ip, 80, [](const Request&) {
    return Reply(page(401, "<html><body>401 Unauthorized</body></html>",
                      "Server:  Hikvision-Webs \r\n"
                      "WWW-Authenticate: Digest qop=\"auth\", realm=\"IP Camera(C1234)\", "
                      "nonce=\"6b3a\"\r\n"));
  });
  Device admin(ip, 8080, [](const Request&) {
    return Reply(page(200, "<title>Camera admin</title>",
                      "Server: other\r\nWWW-Authenticate: Basic realm=\"second\"\r\n"));
  });
  const WebAnswer a = httpProbe(ip, {8080, 80});
  EXPECT_EQ(a.title, "Camera admin");
  EXPECT_EQ(a.server, "Hikvision-Webs");
  EXPECT_EQ(a.realm, "IP Camera(C1234)");
  EXPECT_EQ(makerHint(a), "Hikvision-Webs");
  EXPECT_EQ(httpTitle(ip, {8080, 80}), "Camera admin");
}

TEST(HttpProbe, RealmOfALaterReplyAndLongServerCut) {
  const std::string ip = loopback(96);
  const std::string longServer = "Vendor-" + repeat("x", 100);
  Device first(ip, 80, [&](const Request&) {
    return Reply(page(404, "nothing", "Server: " + longServer + "\r\n"));
  });
  Device second(ip, 8000, [](const Request&) {
    return Reply(page(401, "", "WWW-Authenticate: Negotiate\r\n"
                               "WWW-Authenticate: Basic realm=\"NETGEAR R7000\"\r\n"));
  });
  Device silentTitle(ip, 5000, serves("<p>no title</p>"));
  const WebAnswer a = httpProbe(ip, {80, 8000, 5000});
  EXPECT_EQ(a.title, "");
  EXPECT_EQ(a.server, longServer.substr(0, 64));
  EXPECT_EQ(a.realm, "NETGEAR R7000");
  EXPECT_EQ(second.requests().size(), 1u);
  EXPECT_EQ(silentTitle.requests().size(), 1u);
}

TEST(HttpProbe, NothingWithoutAnAnswer) {
  const std::string ip = loopback(97);  // nothing listens
  const WebAnswer a = httpProbe(ip, {80, 443});
  EXPECT_EQ(a.title, "");
  EXPECT_EQ(a.server, "");
  EXPECT_EQ(a.realm, "");
}

}  // namespace
}  // namespace lanvela
