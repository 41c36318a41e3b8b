// Checks each library of the Windows chain, run under Wine against real
// listeners on loopback. scripts/check-windows-deps.sh starts the listeners
// and passes their addresses in LANVELA_CHECK_* variables.
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <re2/re2.h>
#include <zlib.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// ---- RE2 --------------------------------------------------------------------

struct Re2Case {
  const char* pattern;
  const char* text;
  bool matches;
  const char* group;
};

// \d and \w use the Perl tables, \p{Greek} the Unicode groups and (?i) the
// case folding that windows-deps.sh regenerates from Debian's Unicode data.
const Re2Case kRe2Cases[] = {
    {R"((\d+)\.\d+\.\d+\.\d+)", "host 192.168.1.20 up", true, "192"},
    {R"((\w+)@)", "admin@lan", true, "admin"},
    {R"((\p{Greek}+))", "abc", false, ""},
    {R"((\p{Greek}+))", "x λάμδα y", true, "λάμδα"},
    {R"((?i)(σοφία))", "ΣΟΦΊΑ", true, "ΣΟΦΊΑ"},
    {R"((?i)(k))", "\u212A", true, "\u212A"},  // KELVIN SIGN folds to k
};

TEST(Re2, MatchesWithGeneratedTables) {
  for (const auto& c : kRe2Cases) {
    RE2 re(c.pattern);
    ASSERT_TRUE(re.ok()) << c.pattern << ": " << re.error();
    std::string group;
    EXPECT_EQ(RE2::PartialMatch(c.text, re, &group), c.matches) << c.pattern << " on " << c.text;
    EXPECT_EQ(group, c.group) << c.pattern;
  }
}

TEST(Re2, RejectsBadPattern) {
  RE2 re("(unclosed", RE2::Quiet);
  EXPECT_FALSE(re.ok());
  EXPECT_EQ(re.error_code(), RE2::ErrorMissingParen);
}

// ---- nlohmann-json ------------------------------------------------------------

TEST(Json, RoundTripsAndRejectsTruncated) {
  auto j = nlohmann::json::parse(R"({"host":"127.0.0.1","ports":[80,443],"name":"λ"})");
  EXPECT_EQ(j["ports"][1], 443);
  EXPECT_EQ(j["name"], "λ");
  EXPECT_EQ(nlohmann::json::parse(j.dump()), j);
  EXPECT_THROW(nlohmann::json::parse(R"({"host":)"), nlohmann::json::parse_error);
}

// ---- zlib ------------------------------------------------------------------

// printf 'lanvela gzip fixture\n' | gzip -9n
const unsigned char kGzip[] = {
    0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0xcb, 0x49, 0xcc, 0x2b,
    0x4b, 0xcd, 0x49, 0x54, 0x48, 0xaf, 0xca, 0x2c, 0x50, 0x48, 0xcb, 0xac, 0x28, 0x29,
    0x2d, 0x4a, 0xe5, 0x02, 0x00, 0x9d, 0x25, 0xb7, 0xba, 0x15, 0x00, 0x00, 0x00};

// Inflates a gzip member; returns inflate's last code.
int Gunzip(const unsigned char* data, size_t size, std::string* out) {
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return Z_STREAM_ERROR;
  zs.next_in = const_cast<unsigned char*>(data);
  zs.avail_in = static_cast<uInt>(size);
  int rc;
  do {
    unsigned char buf[64];
    zs.next_out = buf;
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out->append(reinterpret_cast<char*>(buf), sizeof buf - zs.avail_out);
  } while (rc == Z_OK);
  inflateEnd(&zs);
  return rc;
}

TEST(Zlib, InflatesGzip) {
  std::string text;
  EXPECT_EQ(Gunzip(kGzip, sizeof kGzip, &text), Z_STREAM_END);
  EXPECT_EQ(text, "lanvela gzip fixture\n");
}

TEST(Zlib, TruncatedGzipNeverEnds) {
  std::string text;
  EXPECT_EQ(Gunzip(kGzip, sizeof kGzip - 8, &text), Z_BUF_ERROR);  // no trailer
}

// ---- cpp-httplib -------------------------------------------------------------

TEST(Httplib, ServesAndFetchesOnLoopback) {
  httplib::Server server;
  server.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("hello from httplib", "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread listener([&] { server.listen_after_bind(); });

  httplib::Client client("127.0.0.1", port);
  auto hello = client.Get("/hello");
  auto missing = client.Get("/missing");
  server.stop();
  listener.join();

  ASSERT_TRUE(hello) << httplib::to_string(hello.error());
  EXPECT_EQ(hello->status, 200);
  EXPECT_EQ(hello->body, "hello from httplib");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);

  // Nothing listens there any more.
  httplib::Client closed("127.0.0.1", port);
  auto refused = closed.Get("/hello");
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.error(), httplib::Error::Connection);
}

// ---- libcurl -----------------------------------------------------------------

struct Fetched {
  CURLcode code = CURLE_FAILED_INIT;
  long status = 0;
  std::string body;
};

size_t Append(char* data, size_t size, size_t n, void* body) {
  static_cast<std::string*>(body)->append(data, size * n);
  return size * n;
}

// verify: check the peer against ca (a PEM file) or, if empty, the system's
// store; resolve: a "name:port:address" entry, so no name is looked up.
Fetched Fetch(const std::string& url, bool verify, const std::string& ca = "",
              const std::string& resolve = "") {
  Fetched f;
  CURL* curl = curl_easy_init();
  if (!curl) return f;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, "");  // no inherited proxy
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, verify ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, verify ? 2L : 0L);
  if (!ca.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  curl_slist* hosts = resolve.empty() ? nullptr : curl_slist_append(nullptr, resolve.c_str());
  curl_easy_setopt(curl, CURLOPT_RESOLVE, hosts);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &f.body);
  if (!Env("LANVELA_CHECK_VERBOSE").empty()) curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
  f.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &f.status);
  curl_easy_cleanup(curl);
  curl_slist_free_all(hosts);
  return f;
}

std::string Required(const char* name) {
  std::string value = Env(name);
  if (value.empty()) ADD_FAILURE() << name << " is not set (scripts/check-windows-deps.sh sets it)";
  return value;
}

TEST(Curl, IsSchannelWithZlibAndHttpOnly) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(info->ssl_version, nullptr);
  EXPECT_THAT(info->ssl_version, testing::HasSubstr("Schannel"));
  EXPECT_NE(info->libz_version, nullptr);
  std::vector<std::string> protocols;
  for (auto p = info->protocols; *p; ++p) protocols.emplace_back(*p);
  EXPECT_THAT(protocols, testing::UnorderedElementsAre("http", "https"));
}

TEST(Curl, HttpGet) {
  const std::string url = Required("LANVELA_CHECK_HTTP_URL");
  Fetched f = Fetch(url, true);
  ASSERT_EQ(f.code, CURLE_OK) << curl_easy_strerror(f.code) << " " << url;
  EXPECT_EQ(f.status, 200);
  EXPECT_EQ(f.body, Required("LANVELA_CHECK_BODY"));
}

TEST(Curl, HttpsGetWithoutVerification) {
  const std::string url = Required("LANVELA_CHECK_HTTPS_URL");
  Fetched f = Fetch(url, false);
  ASSERT_EQ(f.code, CURLE_OK) << curl_easy_strerror(f.code) << " " << url;
  EXPECT_EQ(f.status, 200);
  EXPECT_EQ(f.body, Required("LANVELA_CHECK_BODY"));
}

// With a CA file curl checks the chain and the name itself (Wine's Schannel
// checks neither on its own, so the system store is not tried here). This
// curl matches DNS names only, hence a name resolved to 127.0.0.1.
TEST(Curl, HttpsVerifiesAgainstTheServersCertificate) {
  Fetched f = Fetch(Required("LANVELA_CHECK_HTTPS_NAMED_URL"), true, Required("LANVELA_CHECK_CA"),
                    Required("LANVELA_CHECK_RESOLVE"));
  ASSERT_EQ(f.code, CURLE_OK) << curl_easy_strerror(f.code);
  EXPECT_EQ(f.body, Required("LANVELA_CHECK_BODY"));
}

TEST(Curl, HttpsRefusesAnUnrelatedCertificate) {
  Fetched f = Fetch(Required("LANVELA_CHECK_HTTPS_NAMED_URL"), true,
                    Required("LANVELA_CHECK_OTHER_CA"), Required("LANVELA_CHECK_RESOLVE"));
  EXPECT_EQ(f.code, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(f.code);
  EXPECT_EQ(f.body, "");
}

TEST(Curl, ClosedPortIsCouldntConnect) {
  Fetched f = Fetch(Required("LANVELA_CHECK_CLOSED_URL"), false);
  EXPECT_EQ(f.code, CURLE_COULDNT_CONNECT) << curl_easy_strerror(f.code);
}

}  // namespace
