// The compact JSON encoding shared by the records, the history files and
// every endpoint.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/json_fwd.h"

namespace lanvela {

// An object whose members are in ascending byte order of their keys.
Json jsonMap(const std::map<std::string, Json>& members);

// A list, or null when it is empty.
template <class T>
Json listOrNull(const std::vector<T>& items) {
  if (items.empty()) return nullptr;
  Json list = Json::array();
  for (const auto& item : items) list.push_back(item);
  return list;
}

// Compact JSON with no newline; "<", ">", "&", U+2028 and U+2029 escaped so
// the text is safe inside HTML; invalid UTF-8 becomes U+FFFD.
std::string encodeJSON(const Json& value);

}  // namespace lanvela
