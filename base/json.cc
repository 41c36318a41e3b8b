#include "base/json.h"

namespace lanvela {

Json jsonMap(const std::map<std::string, Json>& members) {
  Json obj = Json::object();
  for (const auto& [key, value] : members) obj[key] = value;
  return obj;
}

std::string encodeJSON(const Json& value) {
  std::string raw;
  try {
    raw = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  } catch (const std::exception&) {
    return "";
  }
  // Outside strings JSON holds none of these bytes, so rewriting them
  // everywhere touches string contents only.
  std::string out;
  out.reserve(raw.size() + raw.size() / 8);
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < raw.size() && raw[i + 1] == '\x80' &&
               (raw[i + 2] == '\xA8' || raw[i + 2] == '\xA9')) {
      out += raw[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace lanvela
