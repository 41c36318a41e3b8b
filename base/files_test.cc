#include "base/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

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
  EXPECT_EQ(textOf(pathOf("a\xFF" "b")), "a\xFF" "b");  // the bytes, unchanged
  EXPECT_EQ(joinPath("/tmp/a", "요약.txt"), "/tmp/a/요약.txt");
}

TEST_F(Files, WriteWholeCreatesWith0644AndReplaces) {
  const std::string path = joinPath(textOf(dir), "요약.txt");
  ASSERT_FALSE(writeWholeFile(path, std::string(kBOM) + "first"));
  EXPECT_EQ(read(pathOf(path)), "\xEF\xBB\xBF" "first");
  EXPECT_EQ(fs::status(pathOf(path)).permissions() & fs::perms::all, kFilePerms);
  ASSERT_FALSE(writeWholeFile(path, "2"));
  EXPECT_EQ(read(pathOf(path)), "2");
}

TEST_F(Files, WriteFailureNamesThePathAndTheReason) {
  const std::string path = joinPath(textOf(dir / "missing"), "a.txt");
  EXPECT_EQ(writeWholeFile(path, "x").text(), path + ": No such file or directory");
}

// /dev/full takes the open and refuses every byte: the failure shows on the
// write of a large buffer, or on the flush or close of a small one.
TEST_F(Files, FullDeviceFailsEveryWriter) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (size_t size : {size_t{1}, size_t{100000}}) {
    const std::string bytes(size, 'x');
    EXPECT_EQ(writeWholeFile("/dev/full", bytes).text(), "/dev/full: No space left on device") << size;
    EXPECT_EQ(writeWhole("/dev/full", bytes), std::errc::no_space_on_device) << size;

    FileWriter out;
    ASSERT_FALSE(out.open("/dev/full", std::ios::app));
    std::error_code first = out.write(bytes);
    if (!first) first = out.flush();
    EXPECT_EQ(first, std::errc::no_space_on_device) << size;
    EXPECT_EQ(out.write("more"), first) << "the first failure stays";
    EXPECT_EQ(out.close(), first);
    EXPECT_FALSE(out.isOpen());
  }
}

TEST_F(Files, AppendingWriterKnowsTheLengthItStartedFrom) {
  const fs::path file = dir / pathOf("거래처대장_전체.csv");
  FileWriter fresh;
  ASSERT_FALSE(fresh.open(file, std::ios::app));
  EXPECT_EQ(fresh.startLength(), 0u);
  ASSERT_FALSE(fresh.write("abc"));
  ASSERT_FALSE(fresh.close());
  FileWriter more;
  ASSERT_FALSE(more.open(file, std::ios::app));
  EXPECT_EQ(more.startLength(), 3u);
  ASSERT_FALSE(more.write("de"));
  ASSERT_FALSE(more.close());
  EXPECT_EQ(read(file), "abcde");

  FileWriter missing;
  EXPECT_EQ(missing.open(dir / "no" / "x", std::ios::app), std::errc::no_such_file_or_directory);
  EXPECT_EQ(missing.write("x"), std::errc::no_such_file_or_directory);
  EXPECT_EQ(missing.close(), std::errc::no_such_file_or_directory);
}

TEST_F(Files, ReplaceWholeLeavesTheOldFileAndNoTemporaryOnFailure) {
  const fs::path file = dir / pathOf("병원.json");
  ASSERT_FALSE(replaceWhole(file, "first"));
  EXPECT_EQ(read(file), "first");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, kFilePerms);
  ASSERT_FALSE(replaceWhole(file, "second"));
  EXPECT_EQ(read(file), "second");

  // A folder in the file's place, and a folder that is missing.
  const fs::path busy = dir / "busy.json";
  fs::create_directories(busy / "inside");
  EXPECT_EQ(replaceWhole(busy, "x"), std::errc::is_a_directory);
  EXPECT_TRUE(fs::is_directory(busy / "inside"));
  EXPECT_EQ(replaceWhole(dir / "missing" / "a.json", "x"), std::errc::no_such_file_or_directory);

  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(textOf(e.path().filename()));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"busy.json", "병원.json"}));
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
