#include "app/app.h"

#include <chrono>
#include <thread>

#include "app/endpoints.h"
#include "base/self.h"
#include "base/settings.h"
#include "base/version.h"
#include "identify/vendor.h"
#include "platform/env.h"
#include "shell/activity.h"
#include "shell/auth.h"
#include "shell/routes.h"
#include "survey/visit_requests.h"
#include "tools/live.h"
#include "web/pages.h"

namespace lanvela {

void openBrowser(const std::string& url) { platform::env().OpenBrowser(url); }

void fatal(const std::string& message) {
  platform::env().FatalMessage(kAppTitle, message);
}

// Every route keeps at most kFormBodyMax bytes of a body: the page sends
// none but the sign-in form (pw), and the token may come as a form value.
// The monitor summary has its own limit.
std::vector<Route> routeTable() {
  return {
      {"/authstatus", false, authStatusHandler},
      {"/login", false, loginHandler},
      {"/pingpage", false, pageHandler(web::pingPage())},
      {"/livepage", false, pageHandler(web::livePage())},
      {"/help", false, pageHandler(web::helpPage())},
      {"/about", true, aboutHandler},
      {"/scan", true, scanHandler},
      {"/visits", true, visitsHandler},
      {"/clients", true, clientsHandler},
      {"/compare", true, compareHandler},
      {"/label", true, labelHandler},
      {"/importvisit", true, importVisitHandler, kVisitFileMax},
      {"/save", true, saveHandler},
      {"/open", true, openFolderHandler},
      {"/openledger", true, openLedgerHandler},
      {"/pingrun", true, pingHandler},
      {"/live", true, liveHandler},
      {"/speedtest", true, speedHandler},
      {"/savemon", true, savemonHandler, kSummaryMaxBytes},
      {"/ping", false, heartbeatHandler},
      {"/alive", false, aliveHandler},
      {"/quit", false, quitHandler},
  };
}

int runApp() {
  // First: it decides where libraries are loaded from.
  platform::env().PrepareProcess();
  // The one line outside the page: which build starts (a console or a
  // log that catches standard error shows it; a double-click shows none).
  platform::env().WriteError(std::string(kAppTitle) + " " + versionText() + "\n");
  // A second start shows the page of the instance already serving.
  if (auto running = platform::env().RunningInstance()) {
    openBrowser(*running);
    return 0;
  }
  loadOUI();
  loadSettings();
  authInit();

  LocalServer server;
  std::string error;
  int port = server.listenLoopback(&error);
  if (port < 0) {
    fatal("로컬 서버를 시작하지 못했습니다: " + error);
    return 0;
  }
  setOwnPort(port);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  server.addRoutes(routeTable(), {"", false, rootHandler(web::mainPage())});

  std::thread([&server] { server.serve(); }).detach();
  platform::env().AnnounceInstance(url);
  startWatchdog();
  openBrowser(url);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

}  // namespace lanvela
