// Saving a survey: the output folder with the workbook, the device list and
// the summary, the client ledger, and revealing the saved files.
#pragma once

#include <httplib.h>

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "survey/records.h"

namespace lanvela {

// A client name made safe for a part of a Windows file name: bytes that are
// not UTF-8 become U+FFFD, \ / : * ? " < > | and control characters
// become "_", white space is trimmed from both ends, and an empty result
// becomes "미지정". Always followed by more of the name ("_" and a time
// stamp), so neither a device name nor trailing dots reach the system.
std::string sanitize(std::string_view name);

// Shows the file manager with path selected. Does not wait; failures are
// ignored.
void openExplorer(const std::string& path);

// The home folder's "Desktop" when it exists (any kind of entry), else the
// home folder ("" when there is none: the working folder).
std::string outputBase();

// The per-user application data folder (the home folder when the system
// names none) joined with "Lanvela"; created when missing.
std::string appDataDir();

// "yyyymmdd_hhmm": the date and time part of output file and folder names.
std::string nameStamp(const std::tm& now);

// "망IP조사_<sanitized site>_<host>_<yyyymmdd_hhmm>".
std::string outputFolderName(const PCInfo& pc, const std::tm& now);

struct LedgerAppend {
  std::string path;  // the ledger's full path
  std::string err;   // "" or the path and the system's text of the failure
};

// Appends one line per row to the client ledger, which is created with a
// byte-order mark and its header line when missing. All or nothing: when
// any byte fails, the ledger is cut back to its length before (a ledger
// this append created is removed).
LedgerAppend appendLedger(const std::vector<Row>& rows, const PCInfo& pc);

// "/save": writes the last survey to a new output folder and the ledger.
// Saves run one at a time. The first file that cannot be written whole
// ends the save with its path and the system's text; the result store
// then keeps the paths of the last save that succeeded.
void saveHandler(const httplib::Request& req, httplib::Response& res);

// "/open" and "/openledger": reveal the last saved workbook or ledger.
void openFolderHandler(const httplib::Request& req, httplib::Response& res);
void openLedgerHandler(const httplib::Request& req, httplib::Response& res);

}  // namespace lanvela
