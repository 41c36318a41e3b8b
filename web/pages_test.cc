#include "web/pages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace lanvela::web {
namespace {

std::string readFile(const std::string& name) {
  std::ifstream in(std::string(LANVELA_WEB_DIR) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Pages, AreTheDocumentsByteForByte) {
  struct {
    std::string_view embedded;
    const char* file;
  } cases[] = {{mainPage(), "main.html"},
               {pingPage(), "ping.html"},
               {livePage(), "live.html"}};
  for (const auto& c : cases) {
    std::string disk = readFile(c.file);
    ASSERT_FALSE(disk.empty()) << c.file;
    EXPECT_EQ(c.embedded, disk) << c.file;
  }
}

}  // namespace
}  // namespace lanvela::web
