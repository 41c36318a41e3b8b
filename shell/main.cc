#include "shell/app.h"
#include "shell/routes.h"

int main() {
  using lanvela::Route;
  using lanvela::unavailableHandler;
  // The guarded endpoints, in the order of the route table.
  std::vector<Route> guarded = {
      {"/scan", true, unavailableHandler},
      {"/save", true, unavailableHandler},
      {"/open", true, unavailableHandler},
      {"/openledger", true, unavailableHandler},
      {"/pingrun", true, unavailableHandler},
      {"/live", true, unavailableHandler},
      {"/speedtest", true, unavailableHandler},
      {"/savemon", true, unavailableHandler},
  };
  return lanvela::runApp(guarded);
}
