// How the browser is chosen on each system. Pure functions over the
// environment so that both choices can be tested on any system; the Env of
// each system calls its own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lanvela::platform {

struct LaunchSpec {
  std::string program;
  std::vector<std::string> args;
  // A console program that only hands the address on: started without a
  // console window, which would flash.
  bool noWindow = false;
};

using GetEnvFn = std::function<std::optional<std::string>(const std::string&)>;
using ExistsFn = std::function<bool(const std::string&)>;
// Full path of an executable found on PATH, or "" when there is none.
using FindFn = std::function<std::string(const std::string&)>;

// Windows: Edge under ProgramFiles(x86), then under ProgramFiles (an unset
// variable contributes ""), the first that exists in application mode;
// otherwise `cmd /d /c start "" <url>` (the user's cmd AutoRun not run),
// without a window.
LaunchSpec ChooseBrowserWindows(const GetEnvFn& getenv, const ExistsFn& exists,
                                const std::string& url);

// Other systems: the command in $BROWSER (split on white space, the url
// appended last) when it is set and not blank; otherwise Edge, Chromium or
// Chrome from PATH in application mode; otherwise xdg-open.
LaunchSpec ChooseBrowserPosix(const GetEnvFn& getenv, const FindFn& find,
                              const std::string& url);

}  // namespace lanvela::platform
