// libFuzzer target: an SSDP answer and a UPnP device description from the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/text.h"
#include "identify/ssdp.h"
#include "identify/xmlscan.h"
#include "platform/env.h"

// Nothing here reaches the system: the target links platform/env.cc
// without a system implementation.
lanvela::platform::Env* lanvela::platform::Env::Default() { std::abort(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lanvela;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto r = parseSsdpResponse(bytes)) {
    for (const std::string* v : {&r->location, &r->server, &r->usn, &r->st})
      if (v->size() > kSsdpMaxValue || v->find('\n') != std::string::npos) __builtin_trap();
    if (!validUtf8(r->server)) __builtin_trap();
  }
  if (auto d = parseUpnpDescription(bytes)) {
    for (const std::string* v : {&d->friendlyName, &d->manufacturer, &d->modelName, &d->modelNumber})
      if (v->size() > kSsdpMaxValue || !validUtf8(*v)) __builtin_trap();
  }
  const auto doc = scanXml(bytes);
  if (doc.size() > kXmlMaxElements) __builtin_trap();
  for (std::size_t k = 0; k < doc.size(); ++k) {
    const XmlElement& e = doc[k];
    if (e.text.size() > kXmlMaxText || e.depth >= kXmlMaxDepth) __builtin_trap();
    if ((e.parent < 0) != (e.depth == 0)) __builtin_trap();
    if (e.parent >= static_cast<int>(k)) __builtin_trap();
    if (e.parent >= 0 && doc[static_cast<std::size_t>(e.parent)].depth != e.depth - 1)
      __builtin_trap();
  }
  return 0;
}
