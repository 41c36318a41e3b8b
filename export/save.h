// Saving a survey: the output folder with the workbook, the device list,
// the summary and the visit file, the client ledger, and revealing the
// saved files.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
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

// The Desktop as the system names it when it exists (any kind of entry),
// else the home folder ("" when there is none: the working folder).
std::string outputBase();

// "yyyymmdd_hhmm": the date and time part of output file and folder names.
std::string nameStamp(const std::tm& now);

// "망IP조사_<sanitized site>_<host>_<yyyymmdd_hhmm>" for a folder in base:
// the client part, and then the host part, cut at code point boundaries as
// far as needed for the folder and each of its files to stay within what
// the system's file calls take (platform::pathFits).
std::string outputFolderName(const std::string& base, const PCInfo& pc, const std::tm& now);

// head + part + tail, part cut at a code point boundary as far as needed
// for a file of that name in dir to stay within what the file calls take.
std::string fittedFileName(const std::string& dir, std::string_view head,
                           std::string_view part, std::string_view tail);

// The client ledger's full path.
std::string ledgerPath();

struct LedgerAppend {
  std::string path;   // the ledger's full path
  std::string err;    // "" or the path and the system's text of the failure
  bool held = false;  // another program holds the ledger: the lines wait
};

// Appends one line per row to the client ledger, which is created with a
// byte-order mark and its header line when missing, after the lines of
// earlier saves that were kept waiting. All or nothing: when any byte
// fails, the ledger is cut back to its length before (a ledger this append
// created is removed). While another program holds the ledger (a
// spreadsheet that has it open), the lines are added to the waiting ones,
// kept whole in a file beside the ledger, and held is set; the first
// append that writes the ledger writes them first, in order, and removes
// that file.
LedgerAppend appendLedger(const std::vector<Row>& rows, const PCInfo& pc);

// "/save": writes the last survey to a new output folder and the ledger,
// and answers {"folder":...,"ledger":...,"ok":true} ("warn" too while the
// ledger is held), {"ok":false,"err":"스캔 결과가 없습니다"} when the last
// survey has no address, else {"err":...,"ok":false}. Saves run one at a
// time. The first file that cannot be written whole ends the save with its
// path and the system's text; the result store then keeps the paths of
// the last save that succeeded.
Json saveLastSurvey();

// "/open" and "/openledger": reveal the last saved workbook or ledger, if
// a save has written one.
void revealLastWorkbook();
void revealLastLedger();

}  // namespace lanvela
