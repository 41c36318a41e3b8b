#include "shell/app.h"

#include <chrono>
#include <thread>

#include "platform/env.h"
#include "shell/activity.h"
#include "shell/auth.h"
#include "shell/routes.h"
#include "shell/settings.h"
#include "web/pages.h"

namespace lanvela {

void openBrowser(const std::string& url) { platform::env().OpenBrowser(url); }

void fatal(const std::string& message) {
  platform::env().FatalMessage(kAppTitle, message);
}

std::vector<Route> routeTable(const std::vector<Route>& guardedRoutes) {
  std::vector<Route> routes = {
      {"/authstatus", false, authStatusHandler},
      {"/login", false, loginHandler},
      {"/pingpage", false, pageHandler(web::pingPage())},
      {"/livepage", false, pageHandler(web::livePage())},
  };
  for (Route r : guardedRoutes) {
    r.guarded = true;
    routes.push_back(std::move(r));
  }
  routes.push_back({"/ping", false, heartbeatHandler});
  routes.push_back({"/quit", false, quitHandler});
  return routes;
}

int runApp(const std::vector<Route>& guardedRoutes) {
  platform::env().PrepareProcess();
  loadSettings();
  authInit();

  LocalServer server;
  std::string error;
  int port = server.listenLoopback(&error);
  if (port < 0) {
    fatal("로컬 서버를 시작하지 못했습니다: " + error);
    return 0;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  server.addRoutes(routeTable(guardedRoutes), rootHandler);

  std::thread([&server] { server.serve(); }).detach();
  startWatchdog();
  touch();
  openBrowser(url);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

}  // namespace lanvela
