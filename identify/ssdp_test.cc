// The SSDP search, its answers and the device description, on what
// minidlna 1.3.0 (Debian 12's minidlnad, friendly_name=Ward Media Box,
// model_name=MediaStore, network_interface=eth0) sent in a namespace lab:
// ssdp_minidlna_* as `tests/e2e/disco_lab.py capture` wrote them. Also the
// XML scanner both discovery protocols use.
#include "identify/ssdp.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "base/files.h"
#include "identify/xmlscan.h"
#include "platform/fixture_testing.h"

namespace lanvela {
namespace {

TEST(SsdpSearch, AsksEveryDeviceWithinOneSecond) {
  EXPECT_EQ(ssdpSearch(),
            "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"
            "MAN: \"ssdp:discover\"\r\nMX: 1\r\nST: ssdp:all\r\n\r\n");
}

TEST(SsdpResponse, MinidlnaRootDevice) {
  auto r = parseSsdpResponse(fixture("ssdp_minidlna_response.txt"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->location, "http://10.77.0.11:8200/rootDesc.xml");
  EXPECT_EQ(r->server, "Debian DLNADOC/1.50 UPnP/1.0 MiniDLNA/1.3.0");
  EXPECT_EQ(r->usn, "uuid:4d696e69-444c-164e-9d41-02000077000b::upnp:rootdevice");
  EXPECT_EQ(r->st, "upnp:rootdevice");
}

TEST(SsdpResponse, HeaderNamesInAnyCaseBareLineFeedsFirstOfARepeat) {
  auto r = parseSsdpResponse(
      "HTTP/1.1 200 OK\nLocation:http://10.0.0.5/d.xml \nserver:  A/1  \n"
      "LOCATION: http://10.0.0.9/other.xml\nusn: u\n\nLOCATION: http://body/\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->location, "http://10.0.0.5/d.xml");
  EXPECT_EQ(r->server, "A/1");
  EXPECT_EQ(r->usn, "u");
  EXPECT_EQ(r->st, "");
}

TEST(SsdpResponse, RefusesWhatIsNoSuccessfulAnswer) {
  const std::vector<std::string> bad = {
      "",
      "HTTP/1.1 200 OK",                                     // no line end
      "M-SEARCH * HTTP/1.1\r\nST: ssdp:all\r\n\r\n",         // another search
      "NOTIFY * HTTP/1.1\r\nLOCATION: http://x/\r\n\r\n",
      "HTTP/1.1 404 Not Found\r\nLOCATION: http://x/\r\n\r\n",
      "HTTP/1.1 2000\r\n\r\n",
      "HTTP/2 200\r\n\r\n",
      "HTTP/1.1 200 OK\r\nLOCATION http://x/\r\n\r\n",     // no colon
      "HTTP/1.1 200 OK\r\n: x\r\n\r\n",                      // no name
      "HTTP/1.1 200 OK\r\nX: " + std::string(kSsdpMaxDatagram, 'a') + "\r\n\r\n",
  };
  for (const std::string& d : bad) {
    EXPECT_FALSE(parseSsdpResponse(d)) << d.substr(0, 60);
  }
}

TEST(SsdpResponse, AnOverlongValueIsNotTaken) {
  auto r = parseSsdpResponse("HTTP/1.1 200 OK\r\nLOCATION: http://x/" +
                             std::string(kSsdpMaxValue, 'a') + "\r\nSERVER: s\r\n\r\n");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->location, "");
  EXPECT_EQ(r->server, "s");
}

TEST(UpnpDescription, MinidlnaRootDevice) {
  auto d = parseUpnpDescription(fixture("ssdp_minidlna_description.xml"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->friendlyName, "Ward Media Box");
  EXPECT_EQ(d->manufacturer, "Justin Maggard");
  EXPECT_EQ(d->modelName, "MediaStore");
  EXPECT_EQ(d->modelNumber, "1.3.0");
}

TEST(UpnpDescription, TheRootDeviceNotAnEmbeddedOneEntitiesAndCdata) {
  auto d = parseUpnpDescription(
      "<?xml version=\"1.0\"?><!-- a <router> --><u:root xmlns:u=\"urn:schemas-upnp-org:device-1-0\">"
      "<u:device><u:deviceList><u:device><u:friendlyName>WAN</u:friendlyName>"
      "<u:modelName>Inner</u:modelName></u:device></u:deviceList>"
      "<u:friendlyName>\n  Office &amp; Lab &#xD55C;&#44397; &nbsp; </u:friendlyName>"
      "<u:manufacturer><![CDATA[R&D <Co>]]></u:manufacturer>"
      "<u:modelName attr='a>b'>AX&lt;1&gt;</u:modelName></u:device></u:root>");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->friendlyName, "Office & Lab 한국 &nbsp;");
  EXPECT_EQ(d->manufacturer, "R&D <Co>");
  EXPECT_EQ(d->modelName, "AX<1>");
  EXPECT_EQ(d->modelNumber, "");
}

TEST(UpnpDescription, AFieldBeyondTheLimitAsValidUtf8IsDropped) {
  auto d = parseUpnpDescription("<root><device><friendlyName>" + std::string(kSsdpMaxValue, 'a') +
                                "</friendlyName><modelName>" +
                                std::string(kSsdpMaxValue / 2, '\xff') +
                                "</modelName></device></root>");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->friendlyName.size(), kSsdpMaxValue);
  EXPECT_EQ(d->modelName, "");  // each byte would become three
}

TEST(UpnpDescription, RefusesMalformedOrForeignDocuments) {
  const std::vector<std::string> bad = {
      "",
      "not xml",
      "<root><device><friendlyName>x</friendlyName></device>",        // left open
      "<root><device><friendlyName>x</modelName></device></root>",     // mismatch
      "<root><device><friendlyName>x</friendlyName></device></root><root/>",
      "<root><device><![CDATA[x</device></root>",
      "<root><device><!-- x</device></root>",
      "<root><device><friendlyName a=\"x>x</friendlyName></device></root>",
      "<!DOCTYPE root [<!ENTITY e \"x\">]><root><device/></root>",
      "<root><friendlyName>x</friendlyName></root>",                   // no device
      "<html><device><friendlyName>x</friendlyName></device></html>",
      "<root><device>" + std::string(kXmlMaxBytes, ' ') + "</device></root>",
  };
  for (const std::string& x : bad) EXPECT_FALSE(parseUpnpDescription(x)) << x.substr(0, 70);
}

TEST(XmlScan, BoundsDepthElementsAndText) {
  std::string deep;
  for (int i = 0; i < kXmlMaxDepth + 1; ++i) deep += "<a>";
  for (int i = 0; i < kXmlMaxDepth + 1; ++i) deep += "</a>";
  EXPECT_TRUE(scanXml(deep).empty());
  std::string many = "<r>";
  for (std::size_t i = 0; i < kXmlMaxElements; ++i) many += "<e/>";
  EXPECT_TRUE(scanXml(many + "</r>").empty());
  auto one = scanXml("<r>" + std::string(kXmlMaxText + 10, 'x') + "</r>");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].text.size(), kXmlMaxText);
}

TEST(XmlText, ReferencesDecodedOnlyWhenValid) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a&amp;b&lt;&gt;&quot;&apos;", "a&b<>\"'"},
      {"&#65;&#x42;&#X43;", "ABC"},
      {"&#0;&#xD800;&#x110000;&#;&#x;&#12a;", "&#0;&#xD800;&#x110000;&#;&#x;&#12a;"},
      {"&unknown; & &amp", "&unknown; & &amp"},
      {"&amp;lt;", "&lt;"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(decodeXmlText(in), want) << in;
}

}  // namespace
}  // namespace lanvela
