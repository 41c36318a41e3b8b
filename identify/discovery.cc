#include "identify/discovery.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <set>

#include "base/agent.h"
#include "base/http.h"
#include "base/parallel.h"
#include "base/self.h"
#include "base/text.h"
#include "identify/ssdp.h"
#include "identify/wsd.h"
#include "platform/env.h"
#include "platform/ipv4_text.h"

namespace lanvela {
namespace {

constexpr std::size_t kMaxDatagrams = 512;
// Of them, at most this many from one sender: a device announces its root,
// its embedded devices and its services (a TV a dozen or two), and a
// sender that answers thousands of times takes nobody's place.
constexpr std::size_t kMaxDatagramsPerSender = 32;
constexpr std::size_t kMaxBody = 65536;
constexpr std::chrono::milliseconds kFetchBudget{2200};
// All fetches of one window together, however many devices answered.
constexpr std::chrono::milliseconds kFetchPhase{6000};
constexpr int kFetchWorkers = 8;
constexpr int kMaxRedirects = 2;

using Clock = std::chrono::steady_clock;

// Whether ip is a host address a.b.c.1 to a.b.c.254 of base "a.b.c".
bool inBase(const std::string& ip, const std::string& base) {
  const size_t lastDot = ip.rfind('.');
  const auto address = platform::parseDottedIPv4(ip);
  return address && lastDot == base.size() && ip.compare(0, lastDot, base) == 0 &&
         (*address)[3] >= 1 && (*address)[3] <= 254;
}

HttpRequest deviceRequest(const std::string& url, const std::string& sender,
                          std::chrono::milliseconds budget) {
  HttpRequest req;
  req.url = url;
  req.timeout = budget;
  req.verifyTls = false;
  req.environmentProxy = false;
  req.maxRedirects = kMaxRedirects;
  req.allowRedirect = [sender](const std::string& next) { return staysOnHost(next, sender); };
  req.allowPeer = [sender](const std::string& ip, int port) {
    return ip == sender && !isOwnListener(ip, port);
  };
  req.connections = HttpConnections::kFresh;
  req.maxBody = kMaxBody;
  req.headers = {"Connection: close"};
  req.userAgent = std::string(kProbeUserAgent);
  req.http11 = true;
  return req;
}

struct Fetch {
  std::string sender;
  std::string url;
  std::optional<std::string> post;  // the Get's SOAP body; none for a description
};

// The uuid of an endpoint "urn:uuid:<uuid>", or "".
std::string endpointUuid(const std::string& endpoint) {
  constexpr std::string_view kUrn = "urn:uuid:";
  if (endpoint.size() <= kUrn.size() || endpoint.compare(0, kUrn.size(), kUrn) != 0) return "";
  const std::string id = endpoint.substr(kUrn.size());
  for (char c : id)
    if (hexDigit(c) < 0 && c != '-') return "";
  return id;
}

void readSsdp(const std::vector<platform::Datagram>& got, const std::string& base,
              AnnouncedMap& out, std::map<std::string, Fetch>& fetches) {
  for (const platform::Datagram& d : got) {
    if (!inBase(d.from, base)) continue;
    const std::optional<SsdpResponse> r = parseSsdpResponse(d.bytes);
    if (!r) continue;
    Announced& a = out[d.from];
    if (a.server.empty()) a.server = r->server;
    if (!r->location.empty() && !fetches.count(d.from) && staysOnHost(r->location, d.from))
      fetches[d.from] = {d.from, r->location, std::nullopt};
  }
}

void readWsd(const std::vector<platform::Datagram>& got, const std::string& base,
             const std::set<std::string>& ids, AnnouncedMap& out,
             std::map<std::string, Fetch>& fetches) {
  for (const platform::Datagram& d : got) {
    if (!inBase(d.from, base)) continue;
    const std::optional<WsdProbeMatches> r = parseWsdProbeMatches(d.bytes);
    if (!r || (!r->relatesTo.empty() && !ids.count(r->relatesTo))) continue;
    for (const WsdMatch& m : r->matches) {
      Announced& a = out[d.from];
      for (const std::string& t : m.types) {
        if (wsdPrinterType(t)) a.wsdPrinter = true;
        if (wsdCameraType(t)) a.onvifCamera = true;
      }
      const OnvifScopes s = onvifScopes(m.scopes);
      if (a.onvifName.empty()) a.onvifName = s.name;
      if (a.onvifHardware.empty()) a.onvifHardware = s.hardware;
      if (a.onvifMaker.empty()) a.onvifMaker = s.maker;
      if (fetches.count(d.from)) continue;
      std::string url;
      for (const std::string& x : m.xaddrs) {
        if (staysOnHost(x, d.from)) {
          url = x;
          break;
        }
      }
      const std::string id = endpointUuid(m.endpoint);
      if (url.empty() && m.xaddrs.empty() && !id.empty())
        url = "http://" + d.from + ":" + std::to_string(kWsdHostPort) + "/" + id;
      if (url.empty() || !staysOnHost(url, d.from)) continue;
      fetches[d.from] = {d.from, url, wsdGetRequest(m.endpoint, wsdMessageId())};
    }
  }
}

void apply(const Fetch& f, const HttpResponse& r, Announced& a) {
  if (!r.responded || r.status != 200) return;
  if (!f.post) {
    const std::optional<UpnpDevice> d = parseUpnpDescription(r.body);
    if (!d) return;
    a.ssdpName = d->friendlyName;
    a.ssdpMaker = d->manufacturer;
    a.ssdpModel = d->modelName;
    if (!d->modelNumber.empty() && d->modelNumber != d->modelName)
      a.ssdpModel += (a.ssdpModel.empty() ? "" : " ") + d->modelNumber;
    return;
  }
  const std::optional<WsdMetadata> m = parseWsdGetResponse(r.body);
  if (!m) return;
  a.wsdComputer = m->computer;
  a.wsdName = m->friendlyName;
  a.wsdMaker = m->manufacturer;
  a.wsdModel = m->modelName;
  for (const std::string& t : m->types)
    if (wsdPrinterType(t)) a.wsdPrinter = true;
}

// Every fetch, on a few workers, within one phase budget: one not begun
// when the budget is spent is dropped.
void runFetches(const std::vector<Fetch>& all, AnnouncedMap& out) {
  const Clock::time_point end = Clock::now() + kFetchPhase;
  std::mutex mu;
  forEachParallel(all.size(), kFetchWorkers, [&](std::size_t k) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return;
    try {
      const Fetch& f = all[k];
      HttpRequest req = deviceRequest(f.url, f.sender, std::min(left, kFetchBudget));
      if (f.post) {
        req.post = *f.post;
        req.maxRedirects = 0;
        req.headers.push_back(std::string("Content-Type: ") + kWsdSoapContentType);
      }
      const HttpResponse r = httpClient().Fetch(req);
      std::lock_guard<std::mutex> lock(mu);
      apply(f, r, out[f.sender]);
    } catch (const std::bad_alloc&) {
      // No answer from this device.
    }
  });
}

}  // namespace

AnnouncedMap discoverAnnounced(const std::vector<uint8_t>& local, const std::string& base,
                               int window_ms) {
  AnnouncedMap out;
  try {
    platform::Env& env = platform::env();
    const std::string device = wsdMessageId(), camera = wsdMessageId();
    std::vector<platform::Datagram> ssdp, wsd;
    // Both windows at once, or one after the other without a thread.
    forEachParallel(2, 2, [&](std::size_t which) {
      try {
        if (which == 0) {
          wsd = env.MulticastRequest(local, kWsdGroup, kWsdPort,
                                     {wsdProbe(WsdProbeType::kDevice, device),
                                      wsdProbe(WsdProbeType::kCamera, camera)},
                                     window_ms, kMaxDatagrams, kMaxDatagramsPerSender);
        } else {
          ssdp = env.MulticastRequest(local, kSsdpGroup, kSsdpPort, {ssdpSearch()}, window_ms,
                                      kMaxDatagrams, kMaxDatagramsPerSender);
        }
      } catch (const std::bad_alloc&) {
        // No answers of that protocol.
      }
    });

    std::map<std::string, Fetch> descriptions, gets;
    readSsdp(ssdp, base, out, descriptions);
    readWsd(wsd, base, {device, camera}, out, gets);
    std::vector<Fetch> all;
    for (auto& [ip, f] : descriptions) all.push_back(std::move(f));
    for (auto& [ip, f] : gets) all.push_back(std::move(f));
    runFetches(all, out);
  } catch (const std::exception&) {
    // Without memory or the system's random source: what was found so far.
  }
  return out;
}

}  // namespace lanvela
