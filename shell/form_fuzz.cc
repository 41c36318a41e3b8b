// libFuzzer target: the query and form values the handlers read from a
// request. The input is the request target, a line end, then the body; its
// first byte chooses the method and the content type.
#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/reply.h"

namespace {

// Every byte escaped, so that parseForm must give the pair back.
std::string escaped(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lanvela;
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t nl = rest.find('\n');
  httplib::Request req;
  req.method = (mode & 1) ? "POST" : "GET";
  req.target = std::string(rest.substr(0, nl));
  req.body = nl == std::string_view::npos ? std::string() : std::string(rest.substr(nl + 1));
  req.set_header("Content-Type", (mode & 2) ? "Application/X-WWW-Form-URLencoded; charset=utf-8"
                                            : "text/plain");

  const auto pairs = parseForm(req.body);
  std::string again;
  for (const auto& [k, v] : pairs) {
    if (k.size() > req.body.size() || v.size() > req.body.size()) __builtin_trap();
    if (!again.empty()) again += '&';
    again += escaped(k) + "=" + escaped(v);
  }
  if (parseForm(again) != pairs) __builtin_trap();

  // The keys the handlers ask for: a body value wins over the query's, and
  // a form value comes from one of the two.
  for (std::string_view key : {"site", "net", "ip", "t", "pw", "reason"}) {
    const auto body = bodyValue(req, key);
    const auto query = queryValue(req, key);
    if (body && !((mode & 3) == 3)) __builtin_trap();
    const std::string value = formValue(req, key);
    if (value != (body ? *body : query.value_or(""))) __builtin_trap();
  }
  return 0;
}
