// Paths named by UTF-8 on Windows, against the real file system: Korean
// names written, listed, replaced and read back, and text that is not
// valid on either side.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/path.h"
#include "platform/unicode.h"

namespace lanvela::platform {
namespace {

namespace fs = std::filesystem;

bool validUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    Utf8Char c = decodeUtf8(s, i);
    if (c.len == 0) return false;
    i += c.len;
  }
  return true;
}

std::string repeat(const std::string& part, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += part;
  return s;
}

// Lengths in UTF-16 units, as the file calls count them.
TEST(WindowsPathFits, FolderWithin247UnitsFileWithin259PartsWithin255) {
  const std::string desktop = "C:\\Users\\김철수\\Desktop";  // 20 units
  const std::string base = desktop + "\\";
  struct {
    std::string dir, name;
    bool fits;
  } cases[] = {
      {desktop + "\\망IP조사_서울_PC_20250314_0905", "IP정리표.xlsx", true},
      // The folder: 247 units, CreateDirectoryW's 248 with the zero.
      {base + repeat("가", 226), "a", true},
      {base + repeat("가", 227), "a", false},
      // A file of 259 units, MAX_PATH with the zero, in a folder of 240.
      {base + repeat("a", 219), repeat("f", 18), true},
      {base + repeat("a", 219), repeat("f", 19), false},
      // A surrogate pair is two units.
      {base + repeat("😀", 113), "a", true},
      {base + repeat("😀", 113) + "b", "a", false},
      // A part of 255 units; the separator may be either slash.
      {"C:", repeat("n", 255), true},
      {"C:", repeat("n", 256), false},
      {"C:", "a/" + repeat("n", 254), true},
      {"C:", "a\\" + repeat("n", 254), true},
      {"C:", "a" + repeat("n", 255), false},
      {"C:\\", "a", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pathFits(c.dir, c.name), c.fits) << c.dir << " " << c.name;
  }
}

TEST(WindowsPath, Utf8AndUtf16RoundTrips) {
  struct {
    const char* utf8;
    const wchar_t* native;
  } cases[] = {
      {"", L""},
      {"C:\\Users\\김철수\\Desktop\\IP정리표.xlsx", L"C:\\Users\\김철수\\Desktop\\IP정리표.xlsx"},
      {"\\\\서버\\공유\\a b.txt", L"\\\\서버\\공유\\a b.txt"},
      {"보고서 \xF0\x9F\x93\x8B.txt", L"보고서 \U0001F4CB.txt"},  // a pair of surrogates
  };
  for (const auto& c : cases) {
    fs::path p = pathFromUtf8(c.utf8);
    EXPECT_EQ(p.native(), c.native) << c.utf8;
    EXPECT_EQ(utf8FromPath(p), c.utf8);
  }
}

TEST(WindowsPath, InvalidTextBecomesReplacementCharacters) {
  struct {
    std::string utf8;
    std::wstring native;
  } cases[] = {
      {"a\xFF" "b", L"a\uFFFDb"},
      {"\xC0\xAF", L"\uFFFD\uFFFD"},               // overlong '/'
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},     // a surrogate written in UTF-8
      {"\xBF\xAC\xB0\xE1", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // CP949 bytes
      {"\xEC\x97", L"\uFFFD\uFFFD"},               // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(pathFromUtf8(c.utf8).native(), c.native);
  // An unpaired surrogate the system could hand back.
  EXPECT_EQ(utf8FromPath(fs::path(std::wstring(L"x\xD800y"))), "x\xEF\xBF\xBDy");
  EXPECT_EQ(utf8FromPath(fs::path(std::wstring(L"\xDC00"))), "\xEF\xBF\xBD");
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class KoreanFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           pathFromUtf8("lanvela-경로-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(dir_);
    ASSERT_TRUE(fs::create_directories(dir_));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(KoreanFolder, FileWrittenListedReplacedAndReadBack) {
  const fs::path target = dir_ / pathFromUtf8("서울병원_요약.txt");
  const fs::path next = dir_ / pathFromUtf8("서울병원_요약.txt.새것");
  { std::ofstream(target, std::ios::binary) << "첫 번째"; }
  { std::ofstream(next, std::ios::binary) << "두 번째"; }

  EXPECT_EQ(replaceFile(next, target), std::error_code());
  EXPECT_EQ(readAll(target), "두 번째");
  EXPECT_FALSE(fs::exists(next));

  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(utf8FromPath(e.path().filename()));
  EXPECT_EQ(names, std::vector<std::string>{"서울병원_요약.txt"});
  // The name the system stored is the UTF-16 of the text.
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW((dir_ / L"*.txt").c_str(), &found);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FindClose(h);
  EXPECT_EQ(std::wstring(found.cFileName), L"서울병원_요약.txt");
}

TEST_F(KoreanFolder, ReplaceFailsWithoutMovingAnything) {
  const fs::path target = dir_ / pathFromUtf8("결과.csv");
  { std::ofstream(target, std::ios::binary) << "그대로"; }
  std::error_code ec = replaceFile(dir_ / pathFromUtf8("없음.tmp"), target);
  EXPECT_EQ(ec.value(), ERROR_FILE_NOT_FOUND) << ec.message();
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_EQ(readAll(target), "그대로");
  // The system's text, as UTF-8 (it goes into JSON replies); a Korean
  // system's text is Korean.
  const std::string text = ec.message();
  EXPECT_TRUE(validUtf8(text)) << text;
  if (GetACP() == 949) {
    EXPECT_NE(text.find("파일을 찾을 수 없습니다"), std::string::npos) << text;
  }

  // Into a folder that does not exist.
  const fs::path from = dir_ / pathFromUtf8("새 결과.tmp");
  { std::ofstream(from, std::ios::binary) << "새것"; }
  ec = replaceFile(from, dir_ / pathFromUtf8("없는 폴더") / pathFromUtf8("결과.csv"));
  EXPECT_EQ(ec.value(), ERROR_PATH_NOT_FOUND) << ec.message();
  EXPECT_EQ(readAll(from), "새것");
}

TEST_F(KoreanFolder, ReplaceOntoAFolderFailsAtOnce) {
  const fs::path from = dir_ / pathFromUtf8("새것.tmp");
  { std::ofstream(from, std::ios::binary) << "새것"; }
  const fs::path folder = dir_ / pathFromUtf8("폴더");
  fs::create_directories(folder / "안");
  const ULONGLONG start = GetTickCount64();
  std::error_code ec = replaceFile(from, folder);
  EXPECT_EQ(ec.value(), ERROR_ACCESS_DENIED) << ec.message();
  EXPECT_LT(GetTickCount64() - start, 1000u) << "a folder in the way is not waited for";
  EXPECT_TRUE(fs::is_directory(folder / "안"));
  EXPECT_EQ(readAll(from), "새것");
}

// Writers of one file at once, each from a file of its own: the system
// refuses a replace while another is under way, which must not fail one.
TEST_F(KoreanFolder, ReplacesOfOneFileFromManyThreadsAllSucceed) {
  constexpr int kWriters = 8, kRounds = 25;
  const fs::path target = dir_ / pathFromUtf8("병원.json");
  std::atomic<int> ready{0}, failed{0};
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.emplace_back([&, i] {
      ++ready;
      while (ready < kWriters) std::this_thread::yield();
      for (int n = 0; n < kRounds; ++n) {
        const fs::path tmp = dir_ / pathFromUtf8("병원.json." + std::to_string(i) + ".tmp");
        { std::ofstream(tmp, std::ios::binary) << std::string(1000 + i, static_cast<char>('a' + i)); }
        if (replaceFile(tmp, target)) ++failed;
      }
    });
  }
  for (std::thread& w : writers) w.join();
  EXPECT_EQ(failed.load(), 0);
  const std::string last = readAll(target);
  ASSERT_GE(last.size(), 1000u);
  const int i = static_cast<int>(last.size()) - 1000;
  ASSERT_LT(i, kWriters);
  EXPECT_EQ(last, std::string(1000 + i, static_cast<char>('a' + i))) << "one writer's file, whole";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), {}), 1);
}

TEST_F(KoreanFolder, NameWithAReplacedByteIsAFileOfItsOwn) {
  // Two texts that differ only in an invalid byte name the same file.
  { std::ofstream(dir_ / pathFromUtf8("a\xFF.txt"), std::ios::binary) << "1"; }
  EXPECT_EQ(readAll(dir_ / pathFromUtf8("a\xFE.txt")), "1");
  EXPECT_TRUE(fs::exists(dir_ / L"a\uFFFD.txt"));
}

}  // namespace
}  // namespace lanvela::platform
