#include "shell/reply.h"

#include <string>

#include "base/text.h"

namespace lanvela {

namespace {

std::optional<std::string> unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = hexDigit(s[i + 1]), lo = hexDigit(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::optional<std::string> firstValue(std::string_view text,
                                      std::string_view key) {
  for (auto& [k, v] : parseForm(text)) {
    if (k == key) return v;
  }
  return std::nullopt;
}

bool isFormBody(const httplib::Request& req) {
  if (req.method != "POST" && req.method != "PUT" && req.method != "PATCH")
    return false;
  std::string type = req.get_header_value("Content-Type");
  type = type.substr(0, type.find(';'));
  std::erase_if(type, [](char c) { return kAsciiSpace.find(c) != std::string_view::npos; });
  return equalsNoCase(type, "application/x-www-form-urlencoded");
}

}  // namespace

void writeJSON(httplib::Response& res, const Json& value) {
  res.body += encodeJSON(value);
}

void plainError(httplib::Response& res, int status, std::string_view message) {
  res.status = status;
  res.headers.erase("Content-Length");
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(std::string(message) + "\n", "text/plain; charset=utf-8");
}

std::vector<std::pair<std::string, std::string>> parseForm(
    std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view part = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (part.empty() || part.find(';') != std::string_view::npos) continue;
    size_t eq = part.find('=');
    auto key = unescape(part.substr(0, eq));
    auto value = unescape(eq == std::string_view::npos ? std::string_view()
                                                       : part.substr(eq + 1));
    if (key && value) pairs.emplace_back(std::move(*key), std::move(*value));
  }
  return pairs;
}

std::optional<std::string> queryValue(const httplib::Request& req,
                                      std::string_view key) {
  size_t q = req.target.find('?');
  if (q == std::string::npos) return std::nullopt;
  std::string_view query(req.target);
  query = query.substr(q + 1);
  query = query.substr(0, query.find('#'));
  return firstValue(query, key);
}

std::optional<std::string> bodyValue(const httplib::Request& req,
                                     std::string_view key) {
  if (!isFormBody(req)) return std::nullopt;
  return firstValue(req.body, key);
}

std::string formValue(const httplib::Request& req, std::string_view key) {
  if (auto v = bodyValue(req, key)) return *v;
  return queryValue(req, key).value_or("");
}

}  // namespace lanvela
