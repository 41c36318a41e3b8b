#include "shell/auth.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "base/settings.h"
#include "platform/env.h"

namespace lanvela {
namespace {

httplib::Request request(std::string method, std::string target,
                         std::string body = "",
                         std::string type = "application/x-www-form-urlencoded") {
  httplib::Request req;
  req.method = std::move(method);
  req.target = std::move(target);
  req.body = std::move(body);
  if (!req.body.empty()) req.headers.emplace("Content-Type", type);
  return req;
}

// Loads the settings as if the variables in vars were set (the others as
// they are); an empty map loads them from the environment as it is.
void loadSettingsWith(const std::map<std::string, std::string>& vars) {
  class Vars : public platform::EnvWrapper {
   public:
    explicit Vars(const std::map<std::string, std::string>& v)
        : EnvWrapper(platform::Env::Default()), vars_(v) {}
    std::optional<std::string> GetEnv(const std::string& name) override {
      auto it = vars_.find(name);
      if (it != vars_.end()) return it->second;
      return EnvWrapper::GetEnv(name);
    }

   private:
    const std::map<std::string, std::string>& vars_;
  } env(vars);
  platform::ScopedEnvForTesting installed(&env);
  loadSettings();
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(AuthToken, Is32LowercaseHexAndStable) {
  authInit();
  const std::string token = sessionToken();
  ASSERT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(sessionToken(), token);
  // Fresh tokens differ (16 random bytes).
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) seen.insert(randomHex(16));
  EXPECT_EQ(seen.size(), 50u);
}

TEST(AuthHash, MatchesAnIndependentlyComputedDigest) {
  // Digests computed with Python's hashlib over salt + password bytes.
  struct {
    const char* salt;
    const char* password;
    const char* digest;
  } cases[] = {
      {"lanvela-default-salt", "",
       "f6fd9dba58977c7a86b21b4fbe902840e9e20fa13ce64d89e673abb06f2bd5f7"},
      {"abcdefghijklmnopqrst", "비밀번호 1!",
       "54158c6f28d1bdca0e9dee2e77c3148f924af9e72abb618094bc5731d20f785b"},
      {"abcdefghijklmnopqrst", " secret ",
       "7f8eac650766f6b00fd92cb0cf3e0c750394900ce0dc1cde7bdb4b5541145ae7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hashWithSalt(c.salt, c.password), c.digest) << c.password;
  }
  loadSettingsWith({{"LANVELA_PW_SALT", "abcdefghijklmnopqrst"}});
  EXPECT_EQ(hashPw(" secret "), cases[2].digest);
  loadSettingsWith({});
}

TEST(AuthSalt, TwentyCharactersFromTheAlphabet) {
  std::string a = randomSalt(20), b = randomSalt(20);
  EXPECT_EQ(a.size(), 20u);
  EXPECT_NE(a, b);
  const std::string alnum =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  EXPECT_EQ(a.find_first_not_of(alnum), std::string::npos);
}

TEST(AuthCompare, NeedsEqualLengthAndEveryByte) {
  EXPECT_TRUE(constantTimeEqual("", ""));
  EXPECT_TRUE(constantTimeEqual("abc", "abc"));
  EXPECT_FALSE(constantTimeEqual("abc", "abd"));
  EXPECT_FALSE(constantTimeEqual("xbc", "abc"));
  EXPECT_FALSE(constantTimeEqual("abc", "abcd"));
  EXPECT_FALSE(constantTimeEqual(std::string("a\0c", 3), "abc"));
}

TEST(AuthValidToken, Table) {
  authInit();
  const std::string tok = sessionToken();
  const std::string other(32, '0');
  struct Case {
    const char* name;
    httplib::Request req;
    bool want;
  } cases[] = {
      {"query", request("GET", "/scan?t=" + tok), true},
      {"upper-case", request("GET", "/scan?t=" + upper(tok)), false},
      {"one short", request("GET", "/scan?t=" + tok.substr(1)), false},
      {"one long", request("GET", "/scan?t=" + tok + "0"), false},
      {"missing", request("GET", "/scan"), false},
      {"empty", request("GET", "/scan?t="), false},
      {"wrong", request("GET", "/scan?t=" + other), false},
      {"query over form", request("POST", "/save?t=" + other, "t=" + tok), false},
      {"query right, form wrong", request("POST", "/save?t=" + tok, "t=" + other), true},
      {"empty query, right form", request("POST", "/save?t=", "t=" + tok), true},
      {"no query, right form", request("POST", "/save", "a=1&t=" + tok), true},
      {"form needs the form type", request("POST", "/save", "t=" + tok, "text/plain"), false},
      {"form type with charset", request("POST", "/save", "t=" + tok,
                                         "application/x-www-form-urlencoded; charset=UTF-8"), true},
      {"GET body is no form", request("GET", "/save", "t=" + tok), false},
      {"escaped query", request("GET", "/x?a=%zz&t=" + tok), true},
      {"first value wins", request("GET", "/x?t=" + tok + "&t=" + other), true},
  };
  for (const auto& c : cases) EXPECT_EQ(validToken(c.req), c.want) << c.name;
}

TEST(AuthGuard, RefusesWithTheFixedTextAndSkipsTheHandler) {
  authInit();
  bool ran = false;
  Handler h = guard([&](const httplib::Request&, httplib::Response& res) {
    ran = true;
    res.set_content("done", "text/plain");
  });
  httplib::Response res;
  h(request("GET", "/scan?t=nope"), res);
  EXPECT_FALSE(ran);
  EXPECT_EQ(res.status, 401);
  EXPECT_EQ(res.body, "{\"ok\":false,\"err\":\"unauthorized\"}\n");
  EXPECT_EQ(res.get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(res.get_header_value("X-Content-Type-Options"), "nosniff");

  httplib::Response ok;
  h(request("GET", "/scan?t=" + sessionToken()), ok);
  EXPECT_TRUE(ran);
  EXPECT_EQ(ok.body, "done");
}

TEST(AuthLogin, RepliesInKeyOrder) {
  authInit();
  std::map<std::string, std::string> vars = {
      {"LANVELA_PW_SALT", "abcdefghijklmnopqrst"},
      {"LANVELA_PW_DIGEST", "7f8eac650766f6b00fd92cb0cf3e0c750394900ce0dc1cde7bdb4b5541145ae7"}};
  loadSettingsWith(vars);
  struct {
    httplib::Request req;
    std::string body;
  } cases[] = {
      {request("POST", "/login", "pw=+secret+"),
       "{\"ok\":true,\"token\":\"" + sessionToken() + "\"}"},
      {request("GET", "/login?pw=%20secret%20"),
       "{\"ok\":true,\"token\":\"" + sessionToken() + "\"}"},
      {request("POST", "/login", "pw=secret"), "{\"err\":\"bad password\",\"ok\":false}"},
      {request("POST", "/login"), "{\"err\":\"bad password\",\"ok\":false}"},
  };
  for (auto& c : cases) {
    httplib::Response res;
    loginHandler(c.req, res);
    EXPECT_EQ(res.status, -1) << "status left to the server (200)";
    EXPECT_EQ(res.get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(res.body, c.body);
  }

  vars["LANVELA_PW_DIGEST"] = "";
  loadSettingsWith(vars);
  httplib::Response res;
  loginHandler(request("POST", "/login", "pw=+secret+"), res);
  EXPECT_EQ(res.body, "{\"err\":\"no password compiled\",\"ok\":false}");
  loadSettingsWith({});
}

}  // namespace
}  // namespace lanvela
