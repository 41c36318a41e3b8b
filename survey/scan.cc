#include "survey/scan.h"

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
  // The survey's one reading of the interfaces.
  const std::vector<platform::InterfaceAddress> interfaces = platform::env().Interfaces();
  std::optional<IPv4> outbound = readEnvironment(pc, interfaces);
  pc.Site = site.empty() ? "미지정" : site;

  std::optional<Net24> typed = Net24::parse(normNet(net));
  if (!typed) {
    if (!outbound) {
      if (progress) progress(100);
      return result;
    }
    typed = Net24::of(*outbound);
  }
  const Net24 network = *typed;
  const std::string base = network.text();
  pc.Rng = base + ".1 ~ " + base + ".254";
  pc.Base = base;

  // Overlaps the sweep; taken only at the end.
  std::future<std::string> publicAddress =
      std::async(std::launch::async, [] { return publicIP(); });

  // The multicast window of the announced names: only on the network of a
  // local interface, through that interface; it overlaps the sweep and the
  // identification of the hosts.
  std::future<AnnouncedMap> window;
  if (std::optional<platform::InterfaceAddress> local = localInterfaceOn(network, interfaces)) {
    try {
      window = std::async(std::launch::async,
                          [local = local->addr, base] { return discoverAnnounced(local, base); });
    } catch (const std::system_error&) {
      // No thread for it: the survey goes on without the window.
    }
  }

  SweepResult swept = sweepNetwork(network, interfaces, progress, settings().arpFirst());
  platform::env().WriteError(sweepLogLine(network, swept));
  result.rows = assembleDevices(network, swept.open, pc, progress, [&window] {
    return window.valid() ? window.get() : AnnouncedMap{};
  });
  compareWithHistory(result.rows, pc);

  pc.PublicIP = publicAddress.get();
  if (progress) progress(100);
  return result;
}

}  // namespace lanvela
