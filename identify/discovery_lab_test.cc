// The discovery window against real responders on a bridge, made by
// tests/e2e/disco_lab.py: minidlna at 10.77.0.11, wsdd at 10.77.0.12, the
// ONVIF responder at 10.77.0.13; this side is 10.77.0.1.
#include <gtest/gtest.h>

#include <cstdlib>

#include "identify/discovery.h"

namespace lanvela {
namespace {

const std::vector<uint8_t> kLocal = {10, 77, 0, 1};

TEST(DiscoveryLab, EveryDeviceAnnouncesItself) {
  ASSERT_NE(std::getenv("LANVELA_DISCO_LAB"), nullptr) << "run inside tests/e2e/disco_lab.py";
  AnnouncedMap got = discoverAnnounced(kLocal, "10.77.0");
  std::vector<std::string> senders;
  for (const auto& [ip, a] : got) senders.push_back(ip);
  EXPECT_EQ(senders, (std::vector<std::string>{"10.77.0.11", "10.77.0.12", "10.77.0.13"}));

  const Announced& dlna = got["10.77.0.11"];
  EXPECT_EQ(dlna.ssdpName, "Ward Media Box");
  EXPECT_EQ(dlna.ssdpMaker, "Justin Maggard");
  EXPECT_EQ(dlna.ssdpModel, "MediaStore 1.3.0");
  EXPECT_NE(dlna.server.find("MiniDLNA/"), std::string::npos) << dlna.server;

  const Announced& pc = got["10.77.0.12"];
  EXPECT_EQ(pc.wsdComputer, "RECEPTION-PC");
  EXPECT_EQ(pc.wsdName, "WSD Device RECEPTION-PC");
  EXPECT_EQ(pc.wsdMaker, "wsdd");
  EXPECT_EQ(pc.wsdModel, "wsdd");
  EXPECT_FALSE(pc.wsdPrinter);
  EXPECT_FALSE(pc.onvifCamera);

  const Announced& cam = got["10.77.0.13"];
  EXPECT_TRUE(cam.onvifCamera);
  EXPECT_EQ(cam.onvifName, "Lobby Cam");
  EXPECT_EQ(cam.onvifHardware, "IPC-2230");
  EXPECT_EQ(cam.onvifMaker, "Camco Vision");
}

TEST(DiscoveryLab, NothingFromOutsideTheBaseOrThroughLoopback) {
  ASSERT_NE(std::getenv("LANVELA_DISCO_LAB"), nullptr) << "run inside tests/e2e/disco_lab.py";
  EXPECT_TRUE(discoverAnnounced(kLocal, "10.77.1", 1000).empty());
  EXPECT_TRUE(discoverAnnounced({127, 0, 0, 1}, "127.0.0", 1000).empty());
}

}  // namespace
}  // namespace lanvela
