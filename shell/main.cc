#include "export/save.h"
#include "identify/vendor.h"
#include "shell/app.h"
#include "shell/routes.h"
#include "survey/scan_handler.h"

int main() {
  using lanvela::Route;
  using lanvela::unavailableHandler;
  lanvela::loadOUI();
  // The guarded endpoints, in the order of the route table.
  std::vector<Route> guarded = {
      {"/scan", true, lanvela::scanHandler},
      {"/save", true, lanvela::saveHandler},
      {"/open", true, lanvela::openFolderHandler},
      {"/openledger", true, lanvela::openLedgerHandler},
      {"/pingrun", true, unavailableHandler},
      {"/live", true, unavailableHandler},
      {"/speedtest", true, unavailableHandler},
      {"/savemon", true, unavailableHandler},
  };
  return lanvela::runApp(guarded);
}
