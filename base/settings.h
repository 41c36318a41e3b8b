// The settings of the build, each overridden at start-up by the
// environment variable of the same name (set but empty counts).
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace lanvela {

struct Settings {
  std::string PwSalt;       // LANVELA_PW_SALT
  std::string PwDigest;     // LANVELA_PW_DIGEST; empty: no password set
  std::string RouteProbe;   // LANVELA_ROUTE_PROBE
  std::string PublicIPURL;  // LANVELA_PUBLIC_IP_URL
  std::string SpeedtestURL; // LANVELA_SPEEDTEST_URL
  std::string Sweep;        // LANVELA_SWEEP: "full" never sweeps ARP first
  std::string HistoryDir;   // LANVELA_HISTORY_DIR: the clients' history; empty: the local one

  // Whether a survey on the PC's own network may try only the addresses
  // that answer ARP.
  bool arpFirst() const { return Sweep != "full"; }
};

using LookupFn = std::function<std::optional<std::string>(const std::string&)>;

// The build's values with every variable that lookup finds put over them.
Settings settingsFrom(const LookupFn& lookup);

// Reads the settings from the process environment. Called once at start,
// before any thread that reads them.
void loadSettings();

// The loaded settings (the build's values before loadSettings).
const Settings& settings();

}  // namespace lanvela
