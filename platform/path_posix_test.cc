#include <gtest/gtest.h>
#include <limits.h>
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

std::string repeat(std::string_view part, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += part;
  return s;
}

TEST(PosixPathFits, PartsWithin255BytesAndTheWholeWithinPathMax) {
  const std::string a255(255, 'a');
  // 85 Hangul syllables are 255 bytes.
  const std::string hangul85 = repeat("가", 85);
  // Parts of 200 bytes up to a file path of 4095 bytes, PATH_MAX with its zero.
  std::string deep;
  while (deep.size() + 201 <= PATH_MAX - 1 - 10) deep += "/" + std::string(200, 'd');
  const std::string name(PATH_MAX - 1 - deep.size() - 1, 'n');
  struct {
    std::string dir, name;
    bool fits;
  } cases[] = {
      {"/home/kim/Desktop/망IP조사_서울_PC_20250314_0905", "IP정리표.xlsx", true},
      {"/tmp", a255, true},
      {"/tmp", a255 + "a", false},
      {"/tmp/" + a255, "f", true},
      {"/tmp/" + a255 + "a/x", "f", false},
      {"/tmp/" + hangul85, "f", true},
      {"/tmp/" + hangul85 + "가", "f", false},
      {"/tmp/", a255, true},
      {"", "f", true},
      {deep, name, true},
      {deep, name + "n", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pathFits(c.dir, c.name), c.fits) << c.dir.size() << " " << c.name.size();
  }
}

// What fits is what the file system takes.
TEST_F(PosixPath, AFittingFolderCanBeMadeAndOneByteMoreCannot) {
  const std::string base = utf8FromPath(dir_);
  const std::string fitting = base + "/" + repeat("가", 85);
  const std::string over = fitting + "a";
  ASSERT_TRUE(pathFits(fitting, "IP정리표.xlsx"));
  ASSERT_FALSE(pathFits(over, "IP정리표.xlsx"));
  std::error_code ec;
  EXPECT_TRUE(fs::create_directory(pathFromUtf8(fitting), ec)) << ec.message();
  EXPECT_FALSE(fs::create_directory(pathFromUtf8(over), ec));
  EXPECT_EQ(ec, std::errc::filename_too_long);
}

}  // namespace
}  // namespace lanvela::platform
