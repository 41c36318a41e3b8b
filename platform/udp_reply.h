// A request of one datagram answered by one, the answer decoded once.
#pragma once

#include <optional>
#include <string>

#include "platform/env.h"

namespace lanvela::platform {

// Sends payload to ip:port through env().UdpRequest and waits waitMs for
// the first datagram decode gives a value for (an optional), passing over
// the others. That value, decoded once by the check; nullopt when no
// datagram gave one.
template <class Decode>
auto decodedUdpReply(const std::string& ip, int port, const std::string& payload, int waitMs,
                     const Decode& decode) -> decltype(decode(std::string())) {
  decltype(decode(std::string())) decoded;
  const std::optional<std::string> reply =
      env().UdpRequest(ip, port, payload, waitMs, [&](const std::string& datagram) {
        decoded = decode(datagram);
        return decoded.has_value();
      });
  if (!reply) return std::nullopt;
  // An Env that answers without asking the check.
  if (!decoded) decoded = decode(*reply);
  return decoded;
}

}  // namespace lanvela::platform
