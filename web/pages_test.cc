#include "web/pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

namespace lanvela::web {
namespace {

std::string readFile(const std::string& name) {
  std::ifstream in(std::string(LANVELA_WEB_DIR) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The fragment a marker line names: `/* @include NAME.css */` or
// `// @include NAME.js` alone on the line, blanks around it allowed.
std::optional<std::string> markerName(std::string_view line) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  std::string_view name, ext;
  if (line.starts_with("/* @include ") && line.ends_with(" */")) {
    name = line.substr(12, line.size() - 15);
    ext = ".css";
  } else if (line.starts_with("// @include ")) {
    name = line.substr(12);
    ext = ".js";
  } else {
    return std::nullopt;
  }
  if (!name.ends_with(ext) || name.size() == ext.size()) return std::nullopt;
  const auto stem = name.substr(0, name.size() - ext.size());
  const bool plain = std::all_of(stem.begin(), stem.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
  if (!plain) return std::nullopt;
  return std::string(name);
}

struct Source {
  std::string joined;                  // markers replaced by their fragments
  std::vector<std::string> fragments;  // named by the markers, in order
};

// The page joined here, apart from the build's join: each marker line gives
// way to its fragment, which ends in a newline.
Source join(const std::string& page) {
  const std::string text = readFile(page);
  Source s;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string_view line = std::string_view(text).substr(pos, end - pos);
    if (auto name = markerName(line.ends_with('\n') ? line.substr(0, line.size() - 1) : line)) {
      std::string fragment = readFile(*name);
      EXPECT_FALSE(fragment.empty()) << page << " names " << *name;
      if (fragment.empty() || fragment.back() != '\n') fragment += '\n';
      s.joined += fragment;
      s.fragments.push_back(*name);
    } else {
      s.joined += line;
    }
    pos = end;
  }
  return s;
}

// Where two documents part, with a little of each from there: a whole page
// printed on failure would bury it.
std::string difference(std::string_view a, std::string_view b) {
  const size_t at = std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin()).first - a.begin();
  if (at == a.size() && at == b.size()) return "";
  const size_t from = at < 40 ? 0 : at - 40;
  return "byte " + std::to_string(at) + ":\n" + std::string(a.substr(from, 120)) + "\n---\n" +
         std::string(b.substr(from, 120));
}

const struct Page {
  std::string_view (*embedded)();
  const char* file;
} kPages[] = {{mainPage, "main.html"}, {pingPage, "ping.html"}, {livePage, "live.html"},
               {helpPage, "help.html"}};

TEST(Pages, AreTheJoinedDocumentsByteForByte) {
  for (const auto& p : kPages) {
    Source s = join(p.file);
    ASSERT_FALSE(s.joined.empty()) << p.file;
    EXPECT_EQ(difference(p.embedded(), s.joined), "") << p.file;
  }
}

TEST(Pages, KeepNoMarker) {
  for (const auto& p : kPages) {
    EXPECT_EQ(p.embedded().find("@include"), std::string_view::npos) << p.file;
  }
}

// Every fragment in web/ is included somewhere, and its text stands whole in
// each page that includes it.
TEST(Pages, HoldEveryFragmentTheyInclude) {
  std::set<std::string> unused;
  for (const auto& entry : std::filesystem::directory_iterator(LANVELA_WEB_DIR)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".css" || ext == ".js") unused.insert(entry.path().filename().string());
  }
  ASSERT_FALSE(unused.empty());
  for (const auto& p : kPages) {
    for (const auto& name : join(p.file).fragments) {
      const std::string text = readFile(name);
      EXPECT_NE(p.embedded().find(text), std::string_view::npos) << name << " in " << p.file;
      unused.erase(name);
    }
  }
  for (const auto& name : unused) ADD_FAILURE() << name << " is included by no page";
}

}  // namespace
}  // namespace lanvela::web
