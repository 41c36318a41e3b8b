#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/path.h"

namespace lanvela::platform {
namespace {

namespace fs = std::filesystem;

class PosixPath : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lanvela-path-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

TEST_F(PosixPath, AnyBytesNameTheFileTheyAre) {
  for (const std::string name : {"요약.txt", "a\xFF" "b", "\xC0\xAF", "\xB4\xEB\xB1\xB8", "\xED\xA0\x80"}) {
    const std::string text = utf8FromPath(dir_) + "/" + name;
    fs::path p;
    ASSERT_NO_THROW(p = pathFromUtf8(text)) << name;
    EXPECT_EQ(p.native(), text);
    EXPECT_EQ(utf8FromPath(p), text);
    EXPECT_EQ(utf8FromPath(p.filename()), name);
    std::ofstream(p, std::ios::binary) << name;
    ASSERT_TRUE(fs::is_regular_file(p)) << name;
    EXPECT_EQ(read(pathFromUtf8(text)), name);
  }
  int entries = 0;
  for (const auto& e : fs::directory_iterator(dir_)) {
    ++entries;
    EXPECT_EQ(read(e.path()), utf8FromPath(e.path().filename()));
  }
  EXPECT_EQ(entries, 5);
}

TEST_F(PosixPath, ReplaceFileTakesThePlaceInOneStepOrMovesNothing) {
  const fs::path from = dir_ / "a.json.1.tmp", to = dir_ / "a.json";
  std::ofstream(to, std::ios::binary) << "old";
  std::ofstream(from, std::ios::binary) << "new";
  ASSERT_FALSE(replaceFile(from, to));
  EXPECT_EQ(read(to), "new");
  EXPECT_FALSE(fs::exists(from));

  EXPECT_EQ(replaceFile(from, to), std::errc::no_such_file_or_directory);
  EXPECT_EQ(read(to), "new");

  // A folder in the way is not replaced.
  const fs::path busy = dir_ / "busy";
  fs::create_directories(busy / "inside");
  std::ofstream(from, std::ios::binary) << "x";
  EXPECT_EQ(replaceFile(from, busy), std::errc::is_a_directory);
  EXPECT_EQ(read(from), "x");
  EXPECT_TRUE(fs::is_directory(busy / "inside"));
}

}  // namespace
}  // namespace lanvela::platform
