// libFuzzer target: a ProbeMatches and a GetResponse from the same bytes,
// and the ONVIF scopes of what matched.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/text.h"
#include "identify/wsd.h"
#include "platform/env.h"

// Nothing here reaches the system: the target links platform/env.cc
// without a system implementation.
lanvela::platform::Env* lanvela::platform::Env::Default() { std::abort(); }

namespace {

void checkList(const std::vector<std::string>& items) {
  using namespace lanvela;
  if (items.size() > kWsdMaxListItems) __builtin_trap();
  for (const std::string& s : items)
    if (s.empty() || s.size() > kWsdMaxValue ||
        s.find_first_of(kAsciiSpace) != std::string::npos)
      __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lanvela;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto r = parseWsdProbeMatches(bytes)) {
    if (r->matches.size() > kWsdMaxMatches) __builtin_trap();
    for (const WsdMatch& m : r->matches) {
      if (m.endpoint.size() > kWsdMaxValue) __builtin_trap();
      checkList(m.types);
      checkList(m.scopes);
      checkList(m.xaddrs);
      const OnvifScopes s = onvifScopes(m.scopes);
      for (const std::string* v : {&s.name, &s.hardware, &s.maker})
        if (!validUtf8(*v) || v->size() > kWsdMaxValue * 3) __builtin_trap();
    }
  }
  if (auto m = parseWsdGetResponse(bytes)) {
    for (const std::string* v : {&m->friendlyName, &m->manufacturer, &m->modelName, &m->computer})
      if (!validUtf8(*v) || v->size() > kWsdMaxValue) __builtin_trap();
    if (m->computer.find('/') != std::string::npos) __builtin_trap();
    checkList(m->types);
  }
  return 0;
}
