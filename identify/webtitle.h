// The web title probe: the title of a device's start page, fetched over
// its open web ports.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lanvela {

// A device's text as the page may show it: valid UTF-8, control bytes
// blanked, trimmed, cut to max bytes on a character boundary.
std::string boundedText(std::string_view raw, std::size_t max);

// One start page to try.
struct WebTarget {
  std::string url;  // "%s://%s:%d/": scheme, address, port (always written)
  bool tls = false;
};

// The start pages of a device, in the fixed port order 80, 8080, 8000,
// 5000, 631 (http), 443, 5001 (https), for the ports among openPorts.
std::vector<WebTarget> webTargets(const std::string& ip, const std::vector<int>& openPorts);

// The text between title tags, cleaned: white-space runs to one blank,
// trimmed, the five basic entities replaced in one pass, and cut to 40
// code points. Bytes are taken as UTF-8 without conversion; a text of at
// most 40 code points (an invalid byte counting as one) is returned as it
// is, a longer one is cut and its invalid bytes become U+FFFD.
std::string cleanTitle(std::string_view raw);

// The cleaned text of the first title element in a page body; "" when the
// body has none or it cleans to nothing.
std::string pageTitle(std::string_view body);

// What the web targets of a device said.
struct WebAnswer {
  std::string title;   // as httpTitle
  std::string server;  // the Server header of the first response, trimmed, at most 64 bytes
  std::string realm;   // the WWW-Authenticate realm of the first response that had one
};

// The realm of the first challenge that names one in a WWW-Authenticate
// value ("Basic realm=\"x\"", "Digest realm=\"x\", nonce=…", several
// challenges joined by commas), as a quoted string with its escapes undone
// or as a token; "" when none does or the quoted string does not end.
// Valid UTF-8 (invalid bytes become U+FFFD), control bytes blanked,
// trimmed, at most 64 bytes.
std::string authRealm(std::string_view challenge);

// The title as httpTitle finds it, with the Server header of the first
// response and the first realm among the responses up to the one that gave
// the title, in the targets' order, taken from the same requests and
// nothing more. Never throws; thread-safe.
WebAnswer httpProbe(const std::string& ip, const std::vector<int>& openPorts);

// A maker hint from the Server header or the realm: "" for generic server
// software (Apache, nginx, lighttpd, Microsoft-IIS, Microsoft-HTTPAPI,
// GoAhead, Boa, thttpd, mini_httpd, uhttpd, Jetty, cpp-httplib, Python,
// SimpleHTTP, BaseHTTP, Werkzeug, Tomcat, … case-insensitive, product token
// before "/"), otherwise the product token as sent (e.g. "Hikvision-Webs").
// The realm's first word counts only when the Server header gave no hint
// and the word is no generic one ("Login", "Restricted", …).
std::string makerHint(const WebAnswer& answer);

// The first usable title over the device's web targets in their order,
// all of them asked at once, each within 2.2 s including up to two
// redirects on the device's own address, so that a device costs one
// budget however many web ports it has; "" when none gives one. A target,
// redirect or connection that would reach the program's own listener
// (base/self.h) is skipped. Never throws and makes no connection when no
// web port is open.
// Safe to call from many threads at once.
std::string httpTitle(const std::string& ip, const std::vector<int>& openPorts);

}  // namespace lanvela
