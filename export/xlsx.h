// The IP sheet workbook: one row per host address of the surveyed /24.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "survey/records.h"

namespace lanvela {

// Writes the workbook to path (created or truncated, permission bits 0666).
// A device's floor and place fill its 층수 and 위치 cells, its label
// follows the kind in 비고(장비/용도) after " · ". The error names the
// step that failed (ZipWriter's).
FileError writeIPListXLSX(const std::string& path, const std::vector<Row>& rows,
                          const PCInfo& pc);

// "&", "<", ">" and the double quote as XML entities ("&" first): the
// program's one XML escaping, escapeXml.
std::string xmlEsc(std::string_view s);

}  // namespace lanvela
