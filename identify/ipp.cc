#include "identify/ipp.h"

#include <chrono>
#include <new>
#include <optional>

#include "base/agent.h"
#include "base/http.h"
#include "base/self.h"
#include "base/text.h"
#include "identify/webtitle.h"
#include "platform/bytes.h"

namespace lanvela {
namespace {

using platform::ByteReader;
using platform::putBe16;
using platform::putBe32;

constexpr std::chrono::milliseconds kExchangeBudget{2000};
constexpr std::size_t kMaxResponse = 256 * 1024;
constexpr std::size_t kMaxText = 255;
constexpr int kMaxGroups = 64;
constexpr int kMaxValues = 4096;  // attributes and their further values

// Delimiter and value tags.
constexpr uint8_t kOperationGroup = 0x01;
constexpr uint8_t kEndOfAttributes = 0x03;
constexpr uint8_t kPrinterGroup = 0x04;
constexpr uint8_t kFirstValueTag = 0x10;
constexpr uint8_t kTextWithLanguage = 0x35;
constexpr uint8_t kNameWithLanguage = 0x36;
constexpr uint8_t kTextWithoutLanguage = 0x41;
constexpr uint8_t kNameWithoutLanguage = 0x42;
constexpr uint8_t kKeyword = 0x44;
constexpr uint8_t kUri = 0x45;
constexpr uint8_t kCharset = 0x47;
constexpr uint8_t kNaturalLanguage = 0x48;

void putAttribute(std::string& out, uint8_t tag, std::string_view name, std::string_view value) {
  out += static_cast<char>(tag);
  putBe16(out, static_cast<uint16_t>(name.size()));
  out += name;
  putBe16(out, static_cast<uint16_t>(value.size()));
  out += value;
}

// A field with its two-byte length before it.
std::string_view field(ByteReader& r) {
  const uint16_t n = r.be16();
  return r.bytes(n);
}

// The text of a text or name value into text (nullopt for a value of
// another type); false for a value with language whose inner lengths do
// not fill it exactly.
bool textOf(uint8_t tag, std::string_view value, std::optional<std::string_view>& text) {
  text.reset();
  if (tag == kTextWithoutLanguage || tag == kNameWithoutLanguage) {
    text = value;
    return true;
  }
  if (tag != kTextWithLanguage && tag != kNameWithLanguage) return true;
  ByteReader r(value);
  field(r);  // the language
  text = field(r);
  return r.consumed();
}

std::string* slotFor(IppInfo& info, std::string_view name) {
  if (name == "printer-make-and-model") return &info.makeAndModel;
  if (name == "printer-info") return &info.info;
  if (name == "printer-name") return &info.name;
  return nullptr;
}

IppInfo exchange(const std::string& url, std::string body) {
  if (reachesOwnListener(url)) return {};
  HttpRequest req;
  req.url = url;
  req.timeout = kExchangeBudget;
  req.environmentProxy = false;
  req.maxRedirects = 0;
  req.allowPeer = [](const std::string& peer, int port) { return !isOwnListener(peer, port); };
  req.connections = HttpConnections::kFresh;
  req.maxBody = kMaxResponse;
  req.headers = {"Content-Type: application/ipp", "Connection: close"};
  req.post = std::move(body);
  req.userAgent = std::string(kProbeUserAgent);
  req.http11 = true;
  const HttpResponse r = httpClient().Fetch(req);
  if (!r.responded || r.status != 200) return {};
  return ippDecode(r.body);
}

}  // namespace

bool IppInfo::empty() const { return makeAndModel.empty() && info.empty() && name.empty(); }

std::string ippRequest(uint16_t operation, int32_t requestId, std::string_view printerUri) {
  std::string out;
  out += '\x01';  // version 1.1
  out += '\x01';
  putBe16(out, operation);
  putBe32(out, static_cast<uint32_t>(requestId));
  out += static_cast<char>(kOperationGroup);
  putAttribute(out, kCharset, "attributes-charset", "utf-8");
  putAttribute(out, kNaturalLanguage, "attributes-natural-language", "en");
  if (!printerUri.empty()) putAttribute(out, kUri, "printer-uri", printerUri);
  putAttribute(out, kKeyword, "requested-attributes", "printer-make-and-model");
  putAttribute(out, kKeyword, "", "printer-info");
  putAttribute(out, kKeyword, "", "printer-name");
  out += static_cast<char>(kEndOfAttributes);
  return out;
}

IppInfo ippDecode(std::string_view response) {
  ByteReader r(response);
  const uint8_t major = r.u8();
  r.skip(1);  // minor
  const uint16_t status = r.be16();
  r.skip(4);  // request id
  if (!r.ok() || (major != 1 && major != 2) || status >= 0x0100) return {};
  IppInfo info;
  uint8_t group = 0;
  int groups = 0, values = 0;
  bool inAttribute = false;
  for (;;) {
    const uint8_t tag = r.u8();
    if (!r.ok()) return {};
    if (tag == kEndOfAttributes) break;
    if (tag < kFirstValueTag) {
      if (tag == 0x00 || ++groups > kMaxGroups) return {};
      group = tag;
      inAttribute = false;
      continue;
    }
    if (group == 0 || ++values > kMaxValues) return {};
    const std::string_view name = field(r);
    const std::string_view value = field(r);
    if (!r.ok()) return {};
    if (name.empty()) {
      // A further value of the attribute before.
      std::optional<std::string_view> text;
      if (!inAttribute || !textOf(tag, value, text)) return {};
      continue;
    }
    inAttribute = true;
    std::string* const slot = group == kPrinterGroup ? slotFor(info, name) : nullptr;
    std::optional<std::string_view> text;
    if (!textOf(tag, value, text)) return {};
    if (slot != nullptr && slot->empty() && text) *slot = boundedText(*text, kMaxText);
  }
  return info;
}

IppInfo ippQuery(const std::string& ip) {
  try {
    const std::string base = "http://" + ip + ":631";
    IppInfo info = exchange(base + "/ipp/print", ippRequest(kIppGetPrinterAttributes, 1,
                                                            "ipp://" + ip + ":631/ipp/print"));
    if (!info.empty()) return info;
    return exchange(base + "/", ippRequest(kIppCupsGetDefault, 2, ""));
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace lanvela
