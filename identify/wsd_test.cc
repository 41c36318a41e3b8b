// WS-Discovery on what real responders sent in a namespace lab, as
// `tests/e2e/disco_lab.py capture` wrote them: wsd_wsdd_* from wsdd 0.7.0
// (`wsdd -4 -i eth0 -n RECEPTION-PC -w CLINIC`: the ProbeMatches to a
// wsdp:Device Probe, the GetResponse of a WS-Transfer Get POSTed to
// :5357/<uuid>), wsd_onvif_probematches.xml from tests/e2e/onvif_responder.py
// (--name 'Lobby Cam' --hardware IPC-2230 --mfr 'Camco Vision').
#include "identify/wsd.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "base/files.h"
#include "platform/fixture_testing.h"

namespace lanvela {
namespace {

using Strings = std::vector<std::string>;

TEST(WsdMessageId, FreshRandomVersionFourUuids) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string id = wsdMessageId();
    ASSERT_EQ(id.size(), 45u) << id;
    EXPECT_EQ(id.substr(0, 9), "urn:uuid:");
    EXPECT_EQ(id[9 + 14], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[9 + 19]), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(WsdProbe, TypedProbesReadBackAsSoap) {
  const std::string dev = wsdProbe(WsdProbeType::kDevice, "urn:uuid:1");
  EXPECT_NE(dev.find("<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\""),
            std::string::npos);
  EXPECT_NE(dev.find("xmlns:wsdp=\"http://schemas.xmlsoap.org/ws/2006/02/devprof\""),
            std::string::npos);
  EXPECT_NE(dev.find("<wsd:Types>wsdp:Device</wsd:Types>"), std::string::npos);
  EXPECT_NE(dev.find("<wsa:MessageID>urn:uuid:1</wsa:MessageID>"), std::string::npos);
  EXPECT_NE(dev.find("<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe"
                     "</wsa:Action>"),
            std::string::npos);
  const std::string cam = wsdProbe(WsdProbeType::kCamera, "urn:uuid:2");
  EXPECT_NE(cam.find("xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\""), std::string::npos);
  EXPECT_NE(cam.find("<wsd:Types>dn:NetworkVideoTransmitter</wsd:Types>"), std::string::npos);
  EXPECT_EQ(cam.find("wsdp:"), std::string::npos);
}

TEST(WsdGetRequest, AddressesTheEndpointEscaped) {
  const std::string get = wsdGetRequest("urn:uuid:a<&>", "urn:uuid:m");
  EXPECT_NE(get.find("<wsa:To>urn:uuid:a&lt;&amp;&gt;</wsa:To>"), std::string::npos);
  EXPECT_NE(get.find("<wsa:Action>http://schemas.xmlsoap.org/ws/2004/09/transfer/Get"
                     "</wsa:Action>"),
            std::string::npos);
  EXPECT_NE(get.find("<soap:Body/>"), std::string::npos);
}

TEST(WsdProbeMatches, WsddWithoutXAddrs) {
  auto r = parseWsdProbeMatches(fixture("wsd_wsdd_probematches.xml"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->relatesTo, "urn:uuid:f09bed4b-3792-45f0-9080-53efc8776f59");
  ASSERT_EQ(r->matches.size(), 1u);
  EXPECT_EQ(r->matches[0].endpoint, "urn:uuid:c0e60ccb-55dd-538c-b5ec-f004be5a2c3b");
  EXPECT_EQ(r->matches[0].types, (Strings{"wsdp:Device", "pub:Computer"}));
  EXPECT_TRUE(r->matches[0].xaddrs.empty());
  EXPECT_TRUE(r->matches[0].scopes.empty());
}

TEST(WsdProbeMatches, OnvifCameraWithScopesAndXAddr) {
  auto r = parseWsdProbeMatches(fixture("wsd_onvif_probematches.xml"));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->matches.size(), 1u);
  const WsdMatch& m = r->matches[0];
  EXPECT_EQ(m.types, (Strings{"dn:NetworkVideoTransmitter", "tds:Device"}));
  EXPECT_EQ(m.xaddrs, (Strings{"http://10.77.0.13:80/onvif/device_service"}));
  EXPECT_EQ(m.scopes.size(), 6u);
  EXPECT_TRUE(wsdCameraType(m.types[0]));
  const OnvifScopes s = onvifScopes(m.scopes);
  EXPECT_EQ(s.name, "Lobby Cam");
  EXPECT_EQ(s.hardware, "IPC-2230");
  EXPECT_EQ(s.maker, "Camco Vision");
}

TEST(WsdProbeMatches, AnyPrefixSeveralMatchesAndListLimits) {
  std::string scopes;
  for (std::size_t i = 0; i < kWsdMaxListItems + 5; ++i) scopes += " s" + std::to_string(i);
  auto r = parseWsdProbeMatches(
      "<e:Envelope xmlns:e='x'><e:Body><Q:ProbeMatches>"
      "<Q:ProbeMatch><A:EndpointReference><A:Address> urn:uuid:1 </A:Address>"
      "</A:EndpointReference><Types>\n p:PrintDeviceType\twsdp:Device </Types>"
      "<Q:XAddrs>http://10.0.0.2:5357/x http://[fe80::1]:5357/x " +
      std::string(kWsdMaxValue + 1, 'l') + "</Q:XAddrs><Q:Scopes>" + scopes +
      "</Q:Scopes></Q:ProbeMatch><Q:ProbeMatch><Types>b:NetworkVideoTransmitter</Types>"
      "</Q:ProbeMatch></Q:ProbeMatches></e:Body></e:Envelope>");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->relatesTo, "");
  ASSERT_EQ(r->matches.size(), 2u);
  EXPECT_EQ(r->matches[0].endpoint, "urn:uuid:1");
  EXPECT_EQ(r->matches[0].types, (Strings{"p:PrintDeviceType", "wsdp:Device"}));
  EXPECT_EQ(r->matches[0].xaddrs, (Strings{"http://10.0.0.2:5357/x", "http://[fe80::1]:5357/x"}));
  EXPECT_EQ(r->matches[0].scopes.size(), kWsdMaxListItems);
  EXPECT_EQ(r->matches[1].types, (Strings{"b:NetworkVideoTransmitter"}));
}

TEST(WsdProbeMatches, RefusesWhatIsNoProbeMatches) {
  const std::vector<std::string> bad = {
      "",
      wsdProbe(WsdProbeType::kDevice, "urn:uuid:1"),  // a Probe
      "<Envelope><Body><ResolveMatches/></Body></Envelope>",
      "<Body><ProbeMatches/></Body>",                 // no envelope
      "<Envelope><ProbeMatches/></Envelope>",         // not in the body
      "<Envelope><Body><ProbeMatches></Body></Envelope>",
      "<s:Envelope><s:Body><d:ProbeMatches></d:ProbeMatches></s:Body></s:Envelop>",
  };
  for (const std::string& x : bad) EXPECT_FALSE(parseWsdProbeMatches(x)) << x.substr(0, 70);
}

TEST(WsdTypes, PrintersAndCameras) {
  EXPECT_TRUE(wsdPrinterType("wprt:PrintDeviceType"));
  EXPECT_TRUE(wsdPrinterType("x:PrintDeviceType"));
  EXPECT_TRUE(wsdPrinterType("PrintDeviceType"));
  EXPECT_FALSE(wsdPrinterType("wprt:PrintDeviceTypes"));
  EXPECT_FALSE(wsdPrinterType("wscn:ScanDeviceType"));
  EXPECT_TRUE(wsdCameraType("dn:NetworkVideoTransmitter"));
  EXPECT_TRUE(wsdCameraType("NetworkVideoTransmitter"));
  EXPECT_FALSE(wsdCameraType("dn:NetworkVideoTransmitter2"));
  EXPECT_FALSE(wsdCameraType("wsdp:Device"));
}

TEST(OnvifScopes, KindsPercentDecodingAndTheFirstOfEach) {
  const OnvifScopes s = onvifScopes({
      "onvif://www.onvif.org/type/NetworkVideoTransmitter",
      "http://www.onvif.org/name/NotOnvif",
      "onvif://www.onvif.org/name/",
      "ONVIF://www.onvif.org/name/%EB%A1%9C%EB%B9%84%20%EC%B9%B4%EB%A9%94%EB%9D%BC",
      "onvif://www.onvif.org/name/Second",
      "onvif://www.onvif.org/hardware/DS-2CD%2",
      "onvif://www.onvif.org/manufacturer/Maker%zz%ff",
      "onvif://www.onvif.org/mfr/Later",
  });
  EXPECT_EQ(s.name, "로비 카메라");
  EXPECT_EQ(s.hardware, "DS-2CD%2");
  EXPECT_EQ(s.maker, "Maker%zz\xEF\xBF\xBD");
}

TEST(WsdGetResponse, WsddHostMetadata) {
  auto m = parseWsdGetResponse(fixture("wsd_wsdd_get_response.xml"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->friendlyName, "WSD Device RECEPTION-PC");
  EXPECT_EQ(m->manufacturer, "wsdd");
  EXPECT_EQ(m->modelName, "wsdd");
  EXPECT_EQ(m->computer, "RECEPTION-PC");
  EXPECT_EQ(m->types, (Strings{"pub:Computer"}));
}

TEST(WsdGetResponse, PrinterHostedServiceAndDomainComputer) {
  auto m = parseWsdGetResponse(
      "<s:Envelope><s:Body><x:Metadata><x:MetadataSection><d:ThisModel>"
      "<d:Manufacturer xml:lang='en'>Printco</d:Manufacturer><d:ModelName>LP-9</d:ModelName>"
      "</d:ThisModel></x:MetadataSection><x:MetadataSection><d:Relationship><d:Hosted>"
      "<d:Types>wprt:PrinterServiceType</d:Types></d:Hosted><d:Hosted>"
      "<d:Types>wprt:PrintDeviceType</d:Types></d:Hosted><pub:Computer>FRONT/Domain:CLINIC.LOCAL"
      "</pub:Computer></d:Relationship></x:MetadataSection></x:Metadata></s:Body></s:Envelope>");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->friendlyName, "");
  EXPECT_EQ(m->manufacturer, "Printco");
  EXPECT_EQ(m->modelName, "LP-9");
  EXPECT_EQ(m->computer, "FRONT");
  EXPECT_EQ(m->types, (Strings{"wprt:PrinterServiceType", "wprt:PrintDeviceType"}));
}

TEST(WsdGetResponse, RefusesMalformedOrOtherMessages) {
  const std::vector<std::string> bad = {
      "",
      fixture("wsd_wsdd_probematches.xml"),
      "<Envelope><Body><Fault/></Body></Envelope>",
      "<Envelope><Body><Metadata><FriendlyName>x</Metadata></Body></Envelope>",
      fixture("wsd_wsdd_get_response.xml").substr(0, 1000),
  };
  for (const std::string& x : bad) EXPECT_FALSE(parseWsdGetResponse(x)) << x.substr(0, 70);
}

TEST(WsdComputerName, TheNameBeforeTheSlash) {
  EXPECT_EQ(wsdComputerName("PC1/Workgroup:WG"), "PC1");
  EXPECT_EQ(wsdComputerName(" PC2/Domain:corp.example "), "PC2");
  EXPECT_EQ(wsdComputerName("PLAIN"), "PLAIN");
  EXPECT_EQ(wsdComputerName("/Workgroup:WG"), "");
}

}  // namespace
}  // namespace lanvela
