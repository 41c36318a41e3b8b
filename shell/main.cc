#include "export/save.h"
#include "identify/vendor.h"
#include "shell/app.h"
#include "survey/scan_handler.h"
#include "tools/live.h"
#include "tools/ping.h"
#include "tools/speed.h"

int main() {
  using lanvela::Route;
  lanvela::loadOUI();
  // The guarded endpoints, in the order of the route table.
  std::vector<Route> guarded = {
      {"/scan", true, lanvela::scanHandler, 0},
      {"/save", true, lanvela::saveHandler, 0},
      {"/open", true, lanvela::openFolderHandler, 0},
      {"/openledger", true, lanvela::openLedgerHandler, 0},
      {"/pingrun", true, lanvela::pingHandler, 0},
      {"/live", true, lanvela::liveHandler, 0},
      {"/speedtest", true, lanvela::speedHandler, 0},
      {"/savemon", true, lanvela::savemonHandler, lanvela::kSummaryMaxBytes},
  };
  return lanvela::runApp(guarded);
}
