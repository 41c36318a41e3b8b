#include "base/settings.h"

#include "base/build_settings.h"
#include "platform/env.h"

namespace lanvela {

namespace {

Settings& current() {
  static Settings s = settingsFrom(
      [](const std::string&) { return std::optional<std::string>(); });
  return s;
}

}  // namespace

Settings settingsFrom(const LookupFn& lookup) {
  Settings s{LANVELA_BUILD_PW_SALT, LANVELA_BUILD_PW_DIGEST,
             LANVELA_BUILD_ROUTE_PROBE, LANVELA_BUILD_PUBLIC_IP_URL,
             LANVELA_BUILD_SPEEDTEST_URL, LANVELA_BUILD_SWEEP,
             LANVELA_BUILD_HISTORY_DIR};
  struct {
    const char* name;
    std::string* field;
  } vars[] = {{"LANVELA_PW_SALT", &s.PwSalt},
              {"LANVELA_PW_DIGEST", &s.PwDigest},
              {"LANVELA_ROUTE_PROBE", &s.RouteProbe},
              {"LANVELA_PUBLIC_IP_URL", &s.PublicIPURL},
              {"LANVELA_SPEEDTEST_URL", &s.SpeedtestURL},
              {"LANVELA_SWEEP", &s.Sweep},
              {"LANVELA_HISTORY_DIR", &s.HistoryDir}};
  for (auto& v : vars) {
    if (auto value = lookup(v.name)) *v.field = *value;
  }
  return s;
}

void loadSettings() {
  current() = settingsFrom(
      [](const std::string& n) { return platform::env().GetEnv(n); });
}

const Settings& settings() { return current(); }

}  // namespace lanvela
