// The device list CSV and the plain-text survey summary of a finished
// survey. Pure functions: no shared state, no file work, no failure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "survey/records.h"

namespace lanvela {

// One CSV field: unchanged unless it holds a comma, a double quote, CR or
// LF; then inner quotes are doubled and the whole is put in quotes.
std::string csvField(std::string_view value);

// One CSV field of text a device sent: as csvField, but a text a
// spreadsheet would evaluate as a formula (it begins with "=", "+", "-",
// "@", a tab or CR) gets a leading apostrophe, so that it is shown as the
// text it is. The placeholder "-" alone stays as it is.
std::string csvText(std::string_view value);

// "장비목록.csv": byte-order mark, header line, one line per row; CR LF
// after every line. The technician's label, floor and place are the last
// three columns, so that readers of the earlier columns are not disturbed.
std::string buildCSV(const std::vector<Row>& rows);

// "요약.txt": byte-order mark, then the summary lines, each ending in CR LF;
// the last names the program's version and build date.
std::string buildTXT(const std::vector<Row>& rows, const PCInfo& pc);

// value left-aligned and padded with blanks to width code points; a longer
// value is kept whole.
std::string padRight(std::string_view value, size_t width);

}  // namespace lanvela
