#include "export/clients.h"

#include <fstream>
#include <set>
#include <sstream>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "export/save.h"
#include "survey/visits.h"

namespace lanvela {

namespace {

// The first field of the line that starts at i; i moves past the line.
// Quoted fields may hold commas, doubled quotes and line ends.
std::string firstField(std::string_view text, size_t& i) {
  std::string field;
  bool quoted = i < text.size() && text[i] == '"';
  if (quoted) ++i;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    if (c == ',' || c == '\r' || c == '\n') break;
    field += c;
  }
  // The rest of the line, quoted fields and all.
  bool inQuotes = false;
  for (; i < text.size(); ++i) {
    if (text[i] == '"') inQuotes = !inQuotes;
    else if (text[i] == '\n' && !inQuotes) {
      ++i;
      break;
    }
  }
  return field;
}

}  // namespace

std::vector<std::string> ledgerClients(std::string_view ledger) {
  if (ledger.substr(0, 3) == kBOM) ledger.remove_prefix(3);
  std::vector<std::string> names;
  std::set<std::string> seen;
  size_t i = 0;
  firstField(ledger, i);  // the header line
  while (i < ledger.size()) {
    std::string name = firstField(ledger, i);
    if (trimUnicodeSpace(name).empty() || !validUtf8(name)) continue;
    if (seen.insert(name).second) names.push_back(std::move(name));
  }
  return names;
}

Json listClients() {
  std::set<std::string> names;
  for (std::string& n : historyClients(historyFolder().Dir)) names.insert(std::move(n));
  std::ifstream in(pathOf(ledgerPath()), std::ios::binary);
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    for (std::string& n : ledgerClients(text.str())) names.insert(std::move(n));
  }
  Json list = Json::array();
  for (const std::string& n : names) list.push_back(n);
  return jsonMap({{"clients", list.empty() ? Json(nullptr) : list}, {"ok", true}});
}

}  // namespace lanvela
