#include "identify/xmlscan.h"

#include <cstdint>
#include <utility>

#include "base/text.h"

namespace lanvela {
namespace {

bool isNameEnd(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>';
}

std::string_view localOf(std::string_view qname) {
  const std::size_t colon = qname.rfind(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

void appendText(XmlElement& e, std::string_view piece) {
  if (e.text.size() >= kXmlMaxText) return;
  e.text.append(piece.substr(0, kXmlMaxText - e.text.size()));
}

// A character reference's value, or -1.
long referenceValue(std::string_view digits, int base) {
  if (digits.empty() || digits.size() > 8) return -1;
  long v = 0;
  for (char c : digits) {
    const int d = hexDigit(c);
    if (d < 0 || d >= base) return -1;
    v = v * base + d;
  }
  return v;
}

}  // namespace

std::string decodeReferences(std::string_view s, std::span<const NamedReference> named,
                             NumericReferences numeric) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    const std::size_t semi = s.find(';', i + 1);
    if (semi == std::string_view::npos || semi - i > 12) {
      out += s[i++];
      continue;
    }
    const std::string_view ref = s.substr(i + 1, semi - i - 1);
    bool done = false;
    for (const auto& [name, ch] : named) {
      if (ref == name) {
        out += ch;
        done = true;
        break;
      }
    }
    if (!done && numeric == NumericReferences::kDecoded && ref.size() > 1 && ref[0] == '#') {
      const bool hex = ref[1] == 'x' || ref[1] == 'X';
      const long v = referenceValue(ref.substr(hex ? 2 : 1), hex ? 16 : 10);
      if (v > 0 && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
        appendUtf8(static_cast<char32_t>(v), out);
        done = true;
      }
    }
    if (done) {
      i = semi + 1;
    } else {
      out += s[i++];
    }
  }
  return out;
}

std::string decodeXmlText(std::string_view s) {
  return decodeReferences(s, kXmlEntities, NumericReferences::kDecoded);
}

std::vector<XmlElement> scanXml(std::string_view doc) {
  if (doc.size() > kXmlMaxBytes) return {};
  std::vector<XmlElement> out;
  std::vector<std::pair<std::string_view, int>> open;  // qualified name, index
  std::size_t i = 0;
  while (i < doc.size()) {
    if (doc[i] != '<') {
      std::size_t lt = doc.find('<', i);
      if (lt == std::string_view::npos) lt = doc.size();
      if (!open.empty()) appendText(out[open.back().second], decodeXmlText(doc.substr(i, lt - i)));
      i = lt;
      continue;
    }
    const std::string_view rest = doc.substr(i);
    auto skipPast = [&](std::string_view end) {
      const std::size_t at = doc.find(end, i);
      if (at == std::string_view::npos) return false;
      i = at + end.size();
      return true;
    };
    if (rest.substr(0, 2) == "<?") {
      if (!skipPast("?>")) return {};
    } else if (rest.substr(0, 4) == "<!--") {
      i += 4;
      if (!skipPast("-->")) return {};
    } else if (rest.substr(0, 9) == "<![CDATA[") {
      const std::size_t start = i + 9;
      const std::size_t end = doc.find("]]>", start);
      if (end == std::string_view::npos) return {};
      if (!open.empty()) appendText(out[open.back().second], doc.substr(start, end - start));
      i = end + 3;
    } else if (rest.substr(0, 2) == "<!") {
      // A document type; one with an internal subset is not taken.
      const std::size_t gt = doc.find('>', i);
      if (gt == std::string_view::npos || doc.substr(i, gt - i).find('[') != std::string_view::npos)
        return {};
      i = gt + 1;
    } else if (rest.substr(0, 2) == "</") {
      const std::size_t gt = doc.find('>', i);
      if (gt == std::string_view::npos || open.empty()) return {};
      const std::string_view name = trimAsciiSpace(doc.substr(i + 2, gt - i - 2));
      if (name != open.back().first) return {};
      open.pop_back();
      i = gt + 1;
    } else {
      std::size_t j = i + 1;
      while (j < doc.size() && !isNameEnd(doc[j])) ++j;
      const std::string_view name = doc.substr(i + 1, j - i - 1);
      if (name.empty() || j >= doc.size()) return {};
      // Attributes, skipped with their quoted values.
      char quote = 0;
      while (j < doc.size() && (quote != 0 || doc[j] != '>')) {
        if (quote != 0) {
          if (doc[j] == quote) quote = 0;
        } else if (doc[j] == '"' || doc[j] == '\'') {
          quote = doc[j];
        } else if (doc[j] == '<') {
          return {};
        }
        ++j;
      }
      if (j >= doc.size()) return {};
      const bool empty = doc[j - 1] == '/' && quote == 0;
      if (out.size() >= kXmlMaxElements) return {};
      if (open.empty() && !out.empty()) return {};  // a second root
      if (static_cast<int>(open.size()) >= kXmlMaxDepth) return {};
      XmlElement e;
      e.local = std::string(localOf(name));
      e.parent = open.empty() ? -1 : open.back().second;
      e.depth = static_cast<int>(open.size());
      out.push_back(std::move(e));
      if (!empty) open.emplace_back(name, static_cast<int>(out.size() - 1));
      i = j + 1;
    }
  }
  if (!open.empty() || out.empty()) return {};
  return out;
}

int xmlChild(const std::vector<XmlElement>& doc, int parent, std::string_view local) {
  const std::size_t from = parent < 0 ? 0 : static_cast<std::size_t>(parent) + 1;
  for (std::size_t k = from; k < doc.size(); ++k) {
    if (parent >= 0 && doc[k].depth <= doc[static_cast<std::size_t>(parent)].depth) break;
    if (doc[k].parent == parent && doc[k].local == local) return static_cast<int>(k);
  }
  return -1;
}

}  // namespace lanvela
