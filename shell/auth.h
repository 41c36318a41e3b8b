// Access control: the password check and the session token.
#pragma once

#include <httplib.h>

#include <chrono>
#include <string>
#include <string_view>

namespace lanvela {

using Handler = httplib::Server::Handler;

// Creates the process's session token. Once, before the server starts.
void authInit();

// 32 lowercase hex digits; empty before authInit.
const std::string& sessionToken();

// count bytes from the system's cryptographic source as lowercase hex,
// high half first. Throws std::runtime_error when the source fails.
std::string randomHex(size_t count);

// length characters from [A-Za-z0-9], uniformly, from the system's
// cryptographic source (password salts).
std::string randomSalt(size_t length);

// SHA-256 of salt followed by password, as 64 lowercase hex digits.
std::string hashWithSalt(std::string_view salt, std::string_view password);

// hashWithSalt with the configured salt.
std::string hashPw(std::string_view password);

// Equal lengths required; then every byte pair is visited, so the time
// taken does not depend on where the first difference lies.
bool constantTimeEqual(std::string_view a, std::string_view b);

// The query's `t`, or when that is missing or empty the form value `t`,
// compared with the session token.
bool validToken(const httplib::Request& req);

// Runs handler only with a valid token; otherwise answers 401 with the
// fixed text and touches nothing.
Handler guard(Handler handler);

// Consecutive failed sign-ins answered at once; after them every attempt
// waits its turn, decided no sooner than kLoginSpacing after the previous
// failure, process-wide. A success resets the count.
inline constexpr int kFreeLoginFailures = 5;
inline constexpr auto kLoginSpacing = std::chrono::seconds(1);

void authStatusHandler(const httplib::Request& req, httplib::Response& res);
void loginHandler(const httplib::Request& req, httplib::Response& res);

}  // namespace lanvela
