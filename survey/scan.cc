#include "survey/scan.h"

#include <cstdio>
#include <future>
#include <system_error>

#include "base/settings.h"
#include "identify/discovery.h"
#include "platform/env.h"
#include "survey/assemble.h"
#include "survey/environment.h"
#include "survey/history.h"

namespace lanvela {

ScanResult RunScan(const std::string& site, const std::string& net,
                   const ProgressFn& progress) {
  ScanResult result;
  PCInfo& pc = result.pc;
  std::optional<IPv4> outbound = readEnvironment(pc);
  pc.Site = site.empty() ? "미지정" : site;

  std::string base = normNet(net);
  if (base.empty()) {
    if (!outbound) {
      if (progress) progress(100);
      return result;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d.%d.%d", (*outbound)[0], (*outbound)[1],
                  (*outbound)[2]);
    base = buf;
  }
  pc.Rng = base + ".1 ~ " + base + ".254";
  pc.Base = base;

  // Overlaps the sweep; taken only at the end.
  std::future<std::string> publicAddress =
      std::async(std::launch::async, [] { return publicIP(); });

  // The multicast window of the announced names: only on the network of a
  // local interface, through that interface; it overlaps the sweep and the
  // identification of the hosts.
  std::future<AnnouncedMap> window;
  if (std::optional<platform::InterfaceAddress> local = localInterfaceOn(base)) {
    try {
      window = std::async(std::launch::async,
                          [local = local->addr, base] { return discoverAnnounced(local, base); });
    } catch (const std::system_error&) {
      // No thread for it: the survey goes on without the window.
    }
  }

  SweepResult swept = sweepNetwork(base, progress, settings().arpFirst());
  platform::env().WriteError(sweepLogLine(base, swept));
  result.rows = assembleDevices(base, swept.open, pc, progress, [&window] {
    return window.valid() ? window.get() : AnnouncedMap{};
  });
  compareWithHistory(result.rows, pc);

  pc.PublicIP = publicAddress.get();
  if (progress) progress(100);
  return result;
}

}  // namespace lanvela
