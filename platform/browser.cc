#include "platform/browser.h"

#include <sstream>

namespace lanvela::platform {

namespace {

constexpr char kEdgeSuffix[] = "\\Microsoft\\Edge\\Application\\msedge.exe";
constexpr char kWindowSize[] = "--window-size=1400,900";

LaunchSpec appMode(const std::string& program, const std::string& url) {
  return {program, {"--app=" + url, kWindowSize}};
}

}  // namespace

LaunchSpec ChooseBrowserWindows(const GetEnvFn& getenv, const ExistsFn& exists,
                                const std::string& url) {
  for (const char* var : {"ProgramFiles(x86)", "ProgramFiles"}) {
    std::string candidate = getenv(var).value_or("") + kEdgeSuffix;
    if (exists(candidate)) return appMode(candidate, url);
  }
  // `start` takes its first quoted argument as the window title.
  return {"cmd", {"/d", "/c", "start", "", url}, true};
}

LaunchSpec ChooseBrowserPosix(const GetEnvFn& getenv, const FindFn& find,
                              const std::string& url) {
  if (auto browser = getenv("BROWSER")) {
    std::istringstream words(*browser);
    std::vector<std::string> argv;
    for (std::string w; words >> w;) argv.push_back(w);
    if (!argv.empty()) {
      LaunchSpec launch{argv.front(), {argv.begin() + 1, argv.end()}};
      launch.args.push_back(url);
      return launch;
    }
  }
  for (const char* name :
       {"microsoft-edge", "microsoft-edge-stable", "chromium",
        "chromium-browser", "google-chrome", "google-chrome-stable"}) {
    std::string path = find(name);
    if (!path.empty()) return appMode(path, url);
  }
  return {"xdg-open", {url}};
}

}  // namespace lanvela::platform
