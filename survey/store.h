// The process-wide result store: the last finished survey and the paths of
// the last successful save. The lock is held only while values are copied.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "survey/records.h"

namespace lanvela {

// Replaces the last survey's header and rows together.
void storeScan(PCInfo header, std::vector<Row> rows);

// Copies of the last survey's header and rows.
std::pair<PCInfo, std::vector<Row>> lastScan();
std::vector<Row> lastRows();

// Replaces the last survey's header and rows with a new comparison of the
// same survey; false (and nothing changed) when another survey has
// finished since the copy was taken.
bool restoreScan(PCInfo header, std::vector<Row> rows);

// Sets what the technician wrote on the last survey's row of that address,
// when the last survey is still the one of visit; the row after, or
// nothing.
std::optional<Row> labelStoredRow(const std::string& visit, const std::string& ip,
                                  const std::string& label, const std::string& floor,
                                  const std::string& place);

void storeSavePaths(std::string workbook, std::string ledger);
std::string lastWorkbookPath();
std::string lastLedgerPath();

}  // namespace lanvela
