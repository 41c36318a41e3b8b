#include "survey/store.h"

#include <mutex>

namespace lanvela {

namespace {

struct Store {
  std::mutex mu;
  // At start every text is empty, every number 0 and every list empty.
  PCInfo header = [] {
    PCInfo p;
    p.Prefix = 0;
    p.Gateway.clear();
    p.Adapter.clear();
    return p;
  }();
  std::vector<Row> rows;
  std::string workbook, ledger;
};

Store& store() {
  static Store s;
  return s;
}

}  // namespace

void storeScan(PCInfo header, std::vector<Row> rows) {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mu);
  s.header = std::move(header);
  s.rows = std::move(rows);
}

std::pair<PCInfo, std::vector<Row>> lastScan() {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mu);
  return {s.header, s.rows};
}

std::vector<Row> lastRows() {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.rows;
}

namespace {

bool sameSurvey(const PCInfo& a, const PCInfo& b) {
  return a.Visit == b.Visit && a.Time == b.Time && a.Site == b.Site;
}

}  // namespace

bool restoreScan(PCInfo header, std::vector<Row> rows) {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mu);
  if (!sameSurvey(s.header, header)) return false;
  s.header = std::move(header);
  s.rows = std::move(rows);
  return true;
}

std::optional<Row> labelStoredRow(const std::string& visit, const std::string& ip,
                                  const std::string& label, const std::string& floor,
                                  const std::string& place) {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mu);
  if (s.header.Visit != visit) return std::nullopt;
  for (Row& r : s.rows) {
    if (r.IP != ip) continue;
    r.Label = label;
    r.Floor = floor;
    r.Place = place;
    return r;
  }
  return std::nullopt;
}

void storeSavePaths(std::string workbook, std::string ledger) {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mu);
  s.workbook = std::move(workbook);
  s.ledger = std::move(ledger);
}

std::string lastWorkbookPath() {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.workbook;
}

std::string lastLedgerPath() {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mu);
  return s.ledger;
}

}  // namespace lanvela
