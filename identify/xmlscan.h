// A small bounded scanner of XML documents as devices send them: elements
// with their local names and text, no validation beyond the nesting of the
// tags, no namespaces resolved, no external anything.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lanvela {

struct XmlElement {
  std::string local;  // the name without its namespace prefix
  int parent = -1;    // index of the enclosing element; -1 for the root
  int depth = 0;      // 0 for the root
  std::string text;   // its own character data (CDATA included), entities decoded
};

// Limits of one document.
inline constexpr std::size_t kXmlMaxBytes = 256 * 1024;
inline constexpr std::size_t kXmlMaxElements = 4096;
inline constexpr int kXmlMaxDepth = 32;
inline constexpr std::size_t kXmlMaxText = 4096;  // per element; the rest is dropped

// The elements of doc in document order; empty when doc is larger than the
// limits, has no element, holds a tag, comment, CDATA section or
// processing instruction that does not end, a closing tag that does not
// match, or an element left open at the end.
std::vector<XmlElement> scanXml(std::string_view doc);

// A reference "&name;" and the byte it stands for.
struct NamedReference {
  std::string_view name;
  char byte;
};

// The five named entities of XML.
inline constexpr NamedReference kXmlEntities[] = {
    {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};

enum class NumericReferences { kKept, kDecoded };

// text read once from left to right, what a reference became not read
// again: each reference to a name of named becomes its byte and, with
// kDecoded, each decimal or hexadecimal character reference ("&#233;",
// "&#xE9;") of a Unicode scalar value other than 0 its UTF-8. Any other
// reference, and an "&" without a ";" in the 12 bytes after it, is kept as
// written.
std::string decodeReferences(std::string_view text, std::span<const NamedReference> named,
                             NumericReferences numeric);

// text with the five named entities and decimal and hexadecimal character
// references decoded; any other reference is kept as written.
std::string decodeXmlText(std::string_view text);

// The index of the first child of element parent (-1: a root) whose local
// name is local; -1 when there is none.
int xmlChild(const std::vector<XmlElement>& doc, int parent, std::string_view local);

}  // namespace lanvela
