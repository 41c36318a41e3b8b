// The process-wide result store: the last finished survey and the paths of
// the last successful save. The lock is held only while values are copied.
#pragma once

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

void storeSavePaths(std::string workbook, std::string ledger);
std::string lastWorkbookPath();
std::string lastLedgerPath();

}  // namespace lanvela
