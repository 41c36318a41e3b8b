#include "survey/scan.h"

#include <cstdio>
#include <future>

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

  OpenPortMap open = sweep(base, progress);
  result.rows = assembleDevices(base, open, pc, progress);
  compareWithHistory(result.rows, pc);

  pc.PublicIP = publicAddress.get();
  if (progress) progress(100);
  return result;
}

}  // namespace lanvela
