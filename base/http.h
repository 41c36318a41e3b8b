// The one HTTP client of the program: an exchange over http or https with
// one deadline for the whole of it, redirects followed by the client
// itself, and a fake that a test installs for the life of a scope.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lanvela {

// Where the connections of an exchange come from and where they go.
enum class HttpConnections {
  kExchange,  // opened for the exchange, reused by its redirects, closed at its end
  kPooled,    // the process-wide keep-alive pool; one idle for over 90 s is not reused
  kFresh,     // a new one for every request, closed after it
};

struct HttpRequest {
  std::string url;  // http or https; other schemes get no response
  // The whole exchange, redirects included. A request that runs out after
  // its status line arrived keeps what it read; a redirect not yet
  // started when it runs out gets no response.
  std::chrono::milliseconds timeout{10000};
  bool verifyTls = true;         // the server's certificate and name
  bool environmentProxy = true;  // the proxy of the *_proxy variables; false: none
  // Redirects (a 301, 302, 303, 307 or 308 with a Location) followed at
  // most; any other status, 304 and 305 among them, is an answer. Before
  // each hop allowRedirect, when set, is asked with the absolute address
  // of the next request; a refusal, like the end of the count, leaves the
  // redirect response as the answer.
  int maxRedirects = 0;
  std::function<bool(const std::string& nextUrl)> allowRedirect;
  // When set, asked with the numeric address and the port of every
  // connection (a proxy's where one is used) once it is open and before a
  // request goes out on it; a refusal ends the exchange without a response.
  std::function<bool(const std::string& ip, int port)> allowPeer;
  HttpConnections connections = HttpConnections::kExchange;
  // Body bytes kept at most; once that many are kept the transfer stops.
  // With keepBody false the body is read to its end and only counted.
  std::size_t maxBody = 1 << 20;
  bool keepBody = true;
  std::vector<std::string> headers;  // extra "Name: value" lines
  // POSTed as it is (its Content-Type among headers), at once, without
  // waiting for a "100 Continue". Sent again after a 307 or 308; any other
  // redirect turns the exchange into GETs.
  std::optional<std::string> post;
  std::string userAgent;  // "": no User-Agent header
  // "": no Accept-Encoding header and the body as it arrives. Otherwise
  // the header's value (e.g. "gzip"); a body whose Content-Encoding is gzip
  // alone is then decoded before it is kept and counted, and every other
  // body is kept as it arrived, whatever coding it names. A gzip body that
  // does not decode from its first bytes is kept as it arrived; one that
  // fails later keeps what was decoded before the fault.
  std::string acceptEncoding;
  bool http11 = false;  // HTTP/1.1 only; otherwise HTTP/2 where TLS negotiates it
  // "Host: host:port" exactly as written in each request's url (an explicit
  // default port kept) on every hop; a url that does not parse then gets
  // no response.
  bool hostAsWritten = false;
};

// The answer of the final request of an exchange.
struct HttpResponse {
  bool responded = false;  // its status line arrived (the body may have failed after it)
  int status = 0;          // 0 without a response
  std::string body;        // the bytes kept
  int64_t bodyBytes = 0;   // body bytes received, kept or not
  std::string url;         // the address it was sent to
  // Where it redirects when that redirect was not followed (the count
  // spent or the hop refused); "" otherwise.
  std::string redirectUrl;
  double seconds = 0;  // from the start of the exchange to the end of its body
  // Its header fields in the order received, names as sent, values
  // without the blanks around them; a folded line joins its field with one
  // blank. At most kMaxResponseHeaders fields, each cut to
  // kMaxResponseHeaderBytes of name and value; later fields and trailers
  // are dropped.
  std::vector<std::pair<std::string, std::string>> headers;

  // The value of the first field named name, in any letter case; nullopt
  // when there is none.
  std::optional<std::string> header(std::string_view name) const;
};

inline constexpr std::size_t kMaxResponseHeaders = 64;
inline constexpr std::size_t kMaxResponseHeaderBytes = 4096;

class HttpClient {
 public:
  HttpClient() = default;
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  virtual ~HttpClient();

  // One exchange. Never throws (without memory it has no response); safe
  // to call from many threads at once.
  virtual HttpResponse Fetch(const HttpRequest& req) = 0;
};

// Where a request for url goes, as the client reads the url (one without
// a scheme is taken as http): the host with numeric IPv4 forms written as
// dotted decimal and an IPv6 address without brackets or zone, and the
// port as written or the scheme's default. nullopt when the url does not
// parse, its port is unknown, or its host has bytes beyond ASCII (an
// international name, which the client would turn into another one).
struct UrlTarget {
  std::string host;
  int port = 0;
};
std::optional<UrlTarget> urlTarget(const std::string& url);

// The libcurl client. Never destroyed.
HttpClient& curlHttpClient();

// The client the program uses: curlHttpClient() unless a test installed
// another.
HttpClient& httpClient();

// Puts client (not owned) in place of the one in use for the life of the
// scope, then restores the one before. Meant for tests, while no other
// thread calls httpClient().
class ScopedHttpClient {
 public:
  explicit ScopedHttpClient(HttpClient& client);
  ~ScopedHttpClient();
  ScopedHttpClient(const ScopedHttpClient&) = delete;
  ScopedHttpClient& operator=(const ScopedHttpClient&) = delete;

 private:
  HttpClient* previous_;
};

// Answers every exchange with a function, without any network; for tests.
// The function is called from the threads that call Fetch.
class FakeHttpClient : public HttpClient {
 public:
  using Answer = std::function<HttpResponse(const HttpRequest&)>;
  explicit FakeHttpClient(Answer answer) : answer_(std::move(answer)) {}
  HttpResponse Fetch(const HttpRequest& req) override { return answer_(req); }

 private:
  Answer answer_;
};

}  // namespace lanvela
