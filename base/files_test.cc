#include "base/files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace lanvela {
namespace {

namespace fs = std::filesystem;

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("lanvela_files_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path dir;
};

TEST_F(Files, KoreanNamesRoundTripThroughPaths) {
  const std::string name = "망IP조사_병원";
  EXPECT_EQ(textOf(pathOf(name)), name);
  EXPECT_EQ(joinPath("/tmp/a", "요약.txt"), "/tmp/a/요약.txt");
}

TEST_F(Files, WriteWholeCreatesWith0644AndReplaces) {
  const std::string path = joinPath(textOf(dir), "요약.txt");
  ASSERT_EQ(writeWholeFile(path, std::string(kBOM) + "first"), "");
  EXPECT_EQ(read(pathOf(path)), "\xEF\xBB\xBF" "first");
  EXPECT_EQ(fs::status(pathOf(path)).permissions() & fs::perms::all, kFilePerms);
  ASSERT_EQ(writeWholeFile(path, "2"), "");
  EXPECT_EQ(read(pathOf(path)), "2");
}

TEST_F(Files, WriteFailureNamesThePathAndTheReason) {
  const std::string path = joinPath(textOf(dir / "missing"), "a.txt");
  EXPECT_EQ(writeWholeFile(path, "x"), path + ": No such file or directory");
}

TEST_F(Files, MakeDirsCreatesParentsAndReportsWhatFailed) {
  fs::path failed;
  const fs::path deep = dir / "a" / "b";
  ASSERT_FALSE(makeDirs(deep, &failed));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_EQ(fs::status(dir / "a").permissions() & fs::perms::all, kFolderPerms);
  EXPECT_FALSE(makeDirs(deep, &failed));  // reused

  std::ofstream(dir / "file") << "x";
  std::error_code ec = makeDirs(dir / "file" / "sub", &failed);
  EXPECT_TRUE(ec);
  EXPECT_EQ(failed, dir / "file");  // a file stands where a folder must be
}

}  // namespace
}  // namespace lanvela
