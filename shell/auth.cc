#include "shell/auth.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/crypto.h"
#include "base/json.h"
#include "base/settings.h"
#include "base/text.h"
#include "shell/activity.h"
#include "shell/reply.h"

namespace lanvela {

namespace {

std::string g_token;

void randomOrThrow(unsigned char* out, size_t n) {
  if (!randomBytes(out, n)) throw std::runtime_error("no random bytes from the system");
}

// Held while an attempt waits its turn and is checked, so parallel
// guesses queue behind one another. No other lock is taken under it.
std::mutex g_loginMu;
int g_loginFailures = 0;  // consecutive, since the last success
Clock::time_point g_lastFailure;

// Whether password is the configured one, decided in turn (see
// kFreeLoginFailures). Successes wait too while the brake is on: else a
// right guess among many parallel ones would be answered at once.
bool checkPassword(std::string_view password, const std::string& expected) {
  std::lock_guard<std::mutex> lock(g_loginMu);
  if (g_loginFailures >= kFreeLoginFailures)
    std::this_thread::sleep_until(g_lastFailure + kLoginSpacing);
  const bool ok = constantTimeEqual(hashPw(password), expected);
  if (ok) {
    g_loginFailures = 0;
  } else {
    g_loginFailures = std::min(g_loginFailures + 1, kFreeLoginFailures);
    g_lastFailure = Clock::now();
  }
  return ok;
}

}  // namespace

void authInit() { g_token = randomHex(16); }

const std::string& sessionToken() { return g_token; }

std::string randomHex(size_t count) {
  std::vector<unsigned char> bytes(count);
  randomOrThrow(bytes.data(), count);
  return hexText(bytes.data(), count);
}

std::string randomSalt(size_t length) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr unsigned kSize = sizeof kAlphabet - 1;  // 62
  // Bytes at or above the largest multiple of 62 are drawn again, so every
  // character is equally likely.
  constexpr unsigned kLimit = 256 / kSize * kSize;
  std::string out;
  while (out.size() < length) {
    unsigned char b;
    randomOrThrow(&b, 1);
    if (b < kLimit) out += kAlphabet[b % kSize];
  }
  return out;
}

std::string hashWithSalt(std::string_view salt, std::string_view password) {
  std::optional<Sha256Digest> digest = sha256({salt, password});
  // An empty digest never equals a configured one.
  return digest ? hexText(digest->data(), digest->size()) : std::string();
}

std::string hashPw(std::string_view password) {
  return hashWithSalt(settings().PwSalt, password);
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool validToken(const httplib::Request& req) {
  std::string candidate = queryValue(req, "t").value_or("");
  if (candidate.empty()) candidate = formValue(req, "t");
  return !g_token.empty() && constantTimeEqual(candidate, g_token);
}

Handler guard(Handler handler) {
  return [handler = std::move(handler)](const httplib::Request& req,
                                        httplib::Response& res) {
    if (!validToken(req)) {
      plainError(res, 401, R"({"ok":false,"err":"unauthorized"})");
      return;
    }
    handler(req, res);
  };
}

void authStatusHandler(const httplib::Request&, httplib::Response& res) {
  touch();
  res.set_header("Content-Type", "application/json");
  writeJSON(res, jsonMap({{"set", true}}));
}

void loginHandler(const httplib::Request& req, httplib::Response& res) {
  touch();
  res.set_header("Content-Type", "application/json");
  const std::string& expected = settings().PwDigest;
  if (expected.empty()) {
    writeJSON(res, jsonMap({{"ok", false}, {"err", "no password compiled"}}));
    return;
  }
  if (checkPassword(formValue(req, "pw"), expected)) {
    writeJSON(res, jsonMap({{"ok", true}, {"token", g_token}}));
  } else {
    writeJSON(res, jsonMap({{"ok", false}, {"err", "bad password"}}));
  }
}

}  // namespace lanvela
