#include "survey/scan.h"

#include <gtest/gtest.h>

#include "platform/env.h"

namespace lanvela {
namespace {

class FakeInterfaces : public platform::EnvWrapper {
 public:
  FakeInterfaces() : EnvWrapper(platform::Env::Default()) {}
  std::vector<platform::InterfaceAddress> Interfaces() override { return list; }
  std::vector<platform::InterfaceAddress> list;
};

using Bytes = std::vector<uint8_t>;

std::optional<Bytes> addressOn(const std::string& base) {
  std::optional<Net24> net = Net24::parse(base);
  if (!net) return std::nullopt;
  std::optional<platform::InterfaceAddress> local =
      localInterfaceOn(*net, platform::env().Interfaces());
  if (!local) return std::nullopt;
  return local->addr;
}

// The multicast window goes only through the interface whose network holds
// the surveyed /24: never loopback, never a routed range typed by hand.
TEST(LocalInterfaceOn, TheInterfaceWhoseNetworkHoldsTheRange) {
  FakeInterfaces fake;
  fake.list = {{"lo", {127, 0, 0, 1}, {255, 0, 0, 0}},
               {"eth0", {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {}},
               {"이더넷", {192, 168, 10, 23}, {255, 255, 255, 0}},
               {"wifi", {10, 20, 5, 9}, {255, 255, 0, 0}},
               {"vpn", {172, 16, 3, 2}, {}}};
  platform::ScopedEnvForTesting installed(&fake);
  struct Case {
    const char* base;
    std::optional<Bytes> want;
  } cases[] = {
      {"192.168.10", Bytes{192, 168, 10, 23}},
      {"192.168.11", std::nullopt},  // routed: another /24
      {"10.20.77", Bytes{10, 20, 5, 9}},  // inside the interface's /16
      {"10.21.5", std::nullopt},
      {"172.16.3", Bytes{172, 16, 3, 2}},  // no mask: the same first three octets
      {"127.0.0", std::nullopt},  // loopback never
      {"", std::nullopt},
      {"192.168.10.5", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(addressOn(c.base), c.want) << c.base;
}

TEST(LocalInterfaceOn, NoInterfacesListed) {
  FakeInterfaces fake;
  platform::ScopedEnvForTesting installed(&fake);
  EXPECT_EQ(addressOn("192.168.0"), std::nullopt);
}

}  // namespace
}  // namespace lanvela
