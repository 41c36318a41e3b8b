// The runner of console commands against the real system: the test's own
// child program (platform_testchild) and the system's cmd.
#include "platform/env_testing_windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/path.h"
#include "platform/process.h"

namespace lanvela::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::validUtf8;

// The child program, built beside this test program.
std::string child() {
  std::wstring self(MAX_PATH, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  self.resize(n);
  return utf8FromPath(fs::path(self).parent_path() / L"platform_testchild.exe");
}

// The child's pattern for a stream (the same formula as the child's).
std::string pattern(size_t n, unsigned salt) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251 + salt) & 0xff);
  return s;
}

TEST(WindowsRun, ExitCodesOfTheChildAndOfCmd) {
  for (int code : {0, 3, 255, 70000}) {
    CommandResult r = runCommand({child(), {"exit", std::to_string(code)}, 30000});
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, code);
    EXPECT_EQ(r.ok(), code == 0);
  }
  // cmd from the system folder.
  CommandResult r = runCommand({"cmd", {"/c", "exit /b 3"}, 30000});
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.exit_code, 3);
}

TEST(WindowsRun, ProgramThatCannotStart) {
  CommandResult r = runCommand({"lanvela-no-such-program", {}, 30000});
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.error.empty());
  EXPECT_TRUE(validUtf8(r.error)) << r.error;
  EXPECT_FALSE(r.ok());

  // A zero byte cannot reach a command line.
  r = runCommand({child(), {std::string("exit\0", 5)}, 30000});
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.error.empty());
}

// Programs of the system's names planted where a download or a USB stick
// would put them: beside the program and in the working folder.
TEST(WindowsRun, BareNamesRunOnlyFromTheSystemFolder) {
  std::wstring self(MAX_PATH, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  const fs::path beside = fs::path(self).parent_path();
  TempDir work;
  const fs::path before = fs::current_path();
  fs::current_path(work.path());
  std::vector<fs::path> planted;
  for (const fs::path& dir : {beside, work.path()}) {
    for (const char* name : {"cmd.exe", "lanvela-planted.exe"}) {
      planted.push_back(dir / name);
      fs::copy_file(pathFromUtf8(child()), planted.back(), fs::copy_options::overwrite_existing);
    }
  }
  // The planted cmd.exe would exit with 100 (a mode it does not know).
  CommandResult r = runCommand({"cmd", {"/d", "/c", "exit /b 3"}, 30000});
  CommandResult only_planted = runCommand({"lanvela-planted", {"exit", "7"}, 30000});
  CommandResult by_path = runCommand({utf8FromPath(planted.back()), {"exit", "7"}, 30000});
  fs::current_path(before);
  for (const fs::path& p : planted) {
    std::error_code ec;
    fs::remove(p, ec);
  }
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_FALSE(only_planted.started);
  EXPECT_TRUE(by_path.started) << by_path.error;
  EXPECT_EQ(by_path.exit_code, 7);
}

TEST(WindowsRun, BytesArriveAsTheChildWroteThem) {
  CommandResult r = runCommand({child(), {"bytes"}, 30000});
  ASSERT_TRUE(r.ok()) << r.error << r.errors;
  std::string want;
  for (int b = 1; b < 256; ++b) want.push_back(static_cast<char>(b));
  want += "\xbf\xac\xb0\xe1\xb5\xca";
  EXPECT_EQ(r.output, want);
  EXPECT_EQ(r.errors, "");
}

TEST(WindowsRun, CmdWritesKoreanInTheCodePageOfTheSystem) {
  // On a Korean system cmd writes to a pipe in code page 949, which the
  // runner passes on unconverted.
  if (GetACP() != 949) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 949";
  CommandResult r = runCommand({"cmd", {"/c", "echo 연결됨"}, 30000});
  ASSERT_TRUE(r.ok()) << r.error << r.errors;
  EXPECT_EQ(r.output, "\xbf\xac\xb0\xe1\xb5\xca\r\n");
}

TEST(WindowsRun, LargeOutputOnBothStreams) {
  const size_t out = 6 << 20, err = 3 << 20;
  CommandResult r =
      runCommand({child(), {"big", std::to_string(out), std::to_string(err)}, 120000});
  ASSERT_TRUE(r.ok()) << r.error;
  ASSERT_EQ(r.output.size(), out);
  ASSERT_EQ(r.errors.size(), err);
  EXPECT_TRUE(r.output == pattern(out, 0));
  EXPECT_TRUE(r.errors == pattern(err, 7));
}

TEST(WindowsRun, ArgumentsReachTheChildAsGiven) {
  const std::vector<std::string> args = {
      "plain",   "two words", "",          "quote\"inside", "\"",        "back\\slash",
      "tail\\",  "tail \\",   "a\\\\\"b",  "tab\there",     "서울 병원", "\\\\server\\share\\",
  };
  std::vector<std::string> all = {"args"};
  all.insert(all.end(), args.begin(), args.end());
  CommandResult r = runCommand({child(), all, 30000});
  ASSERT_TRUE(r.ok()) << r.error;
  std::string want;
  for (const std::string& a : args) want += "[" + a + "]\n";
  EXPECT_EQ(r.output, want);
}

TEST(WindowsRun, TimeLimitKillsTheChildAndWhatItStarted) {
  TempDir dir;
  const std::string late = dir.utf8("late.txt");
  const auto start = std::chrono::steady_clock::now();
  // cmd starts the child, which would create the file after 4 s.
  CommandResult r = runCommand({"cmd", {"/c", child() + " sleep 4000 " + late}, 1000});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(r.started) << r.error;
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_FALSE(r.ok());
  EXPECT_LT(took, std::chrono::seconds(4)) << "returned only after the child would have ended";
  std::this_thread::sleep_for(std::chrono::seconds(5));
  EXPECT_FALSE(fs::exists(pathFromUtf8(late))) << "the grandchild outlived the kill";

  // Without the limit the same command line finishes.
  r = runCommand({"cmd", {"/c", child() + " sleep 100 " + late}, 0});
  EXPECT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(fs::exists(pathFromUtf8(late)));
}

TEST(WindowsRun, CommandsFromManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<CommandResult> results(8);
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([i, &results] {
      results[i] = runCommand({child(), {"exit", std::to_string(10 + i)}, 60000});
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 8; ++i) {
    const CommandResult& r = results[i];
    EXPECT_TRUE(r.started) << i << ": " << r.error;
    EXPECT_FALSE(r.timed_out) << i;
    EXPECT_EQ(r.exit_code, 10 + i) << i << ": " << r.errors;
  }
}

TEST(WindowsConsoleText, FromTheOemCodePage) {
  if (GetOEMCP() != 949) GTEST_SKIP() << "the OEM code page is " << GetOEMCP() << ", not 949";
  const struct {
    std::string bytes, text;
  } cases[] = {
      {"\xbf\xf8\xb9\xab\xb0\xfa-PC", "원무과-PC"},  // a NetBIOS name
      {"Microsoft Windows [\xb9\xf6\xc0\xfc 10.0.19045.4291]",
       "Microsoft Windows [버전 10.0.19045.4291]"},
      {"DESKTOP-7QK2M1", "DESKTOP-7QK2M1"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string got = consoleText(c.bytes);
    EXPECT_EQ(got, c.text);
    EXPECT_TRUE(validUtf8(got)) << got;
  }
  // A lead byte without its trail byte still gives valid text.
  EXPECT_TRUE(validUtf8(consoleText("PC-\xbf")));
}

}  // namespace
}  // namespace lanvela::platform
