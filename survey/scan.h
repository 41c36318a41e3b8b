// The survey engine's entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "survey/records.h"
#include "survey/sweep.h"

namespace lanvela {

struct ScanResult {
  std::vector<Row> rows;  // in their final order
  PCInfo pc;
};

// Surveys one /24: the range typed in net when it is one (see normNet),
// else the outbound address's own network. progress sees the sweep's 0 to
// 95, then 98 and 100; a scan that cannot run (no range, no outbound
// address) reports 100 alone and returns no rows.
ScanResult RunScan(const std::string& site, const std::string& net,
                   const ProgressFn& progress);

}  // namespace lanvela
