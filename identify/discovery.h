// The one discovery window of a survey: what devices announce of
// themselves over SSDP and WS-Discovery (ONVIF cameras included).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lanvela {

struct Announced {
  std::string ssdpName, ssdpMaker, ssdpModel;  // friendlyName, manufacturer, modelName[+" "+modelNumber]
  std::string server;                          // SSDP SERVER header
  std::string wsdComputer, wsdName, wsdMaker, wsdModel;
  bool wsdPrinter = false;
  bool onvifCamera = false;
  std::string onvifName, onvifHardware, onvifMaker;
};
using AnnouncedMap = std::map<std::string, Announced>;  // by the sender's dotted address

// Sends one M-SEARCH and the two typed Probes through the interface with
// IPv4 address local, collects replies for window_ms (SSDP and WSD at the
// same time, two MulticastRequest calls on two threads), then for each
// sender: the LOCATION description only when the URL's host is that same
// sender's address (caps like the title probe: size, time, no redirect to
// another host, never the program's own listener), and one WS-Transfer Get
// only when an XAddr's host is that sender's address (when the match has
// no XAddrs, as wsdd sends, use a Resolve or the documented port/path only
// if it stays on that same address). Fetches run concurrently, bounded in
// all. Replies are accepted only from addresses in base's /24 (base =
// "a.b.c"). Silent, never throws.
AnnouncedMap discoverAnnounced(const std::vector<uint8_t>& local,
                               const std::string& base, int window_ms = 2000);

}  // namespace lanvela
