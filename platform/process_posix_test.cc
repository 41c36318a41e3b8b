#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/process_posix.h"

namespace lanvela::platform {
namespace {

namespace fs = std::filesystem;

TEST(PosixRun, CapturesBothStreamsAndTheExitCode) {
  CommandResult r = runCommand(
      {"sh", {"-c", "printf 'a\\0b'; printf err >&2; exit 3"}, 0});
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.output, std::string("a\0b", 3));
  EXPECT_EQ(r.errors, "err");
  EXPECT_FALSE(r.ok());
}

TEST(PosixRun, ArgumentsAreWordsNotShellText) {
  CommandResult r = runCommand({"printf", {"%s|", "a b", "$(id)", ";x"}, 0});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.output, "a b|$(id)|;x|");
}

TEST(PosixRun, MissingProgramIsNotStarted) {
  CommandResult r = runCommand({"lanvela-no-such-program", {}, 0});
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.error.empty());
}

TEST(PosixRun, TimeLimitKillsTheCommandAndWhatItStarted) {
  fs::path mark = fs::temp_directory_path() /
                  ("lanvela-run-" + std::to_string(::getpid()));
  fs::remove(mark);
  // The child's own child would write the mark after the limit.
  std::string script = "(sleep 1; touch " + mark.string() +
                       ") & echo early; sleep 30";
  CommandResult r = runCommand({"sh", {"-c", script}, 300});
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.output, "early\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_FALSE(fs::exists(mark));
}

TEST(PosixRun, LargeOutputOnBothStreamsDoesNotBlock) {
  CommandResult r = runCommand(
      {"sh", {"-c", "head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2"},
       10000});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.output.size(), 300000u);
  EXPECT_EQ(r.errors.size(), 200000u);
}

TEST(PosixLaunch, StartsWithoutWaiting) {
  fs::path mark = fs::temp_directory_path() /
                  ("lanvela-launch-" + std::to_string(::getpid()));
  fs::remove(mark);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(launchDetached("sh", {"-c", "sleep 0.3; touch " + mark.string()}));
  EXPECT_FALSE(fs::exists(mark));
  for (int i = 0; i < 50 && !fs::exists(mark); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(fs::exists(mark));
  EXPECT_GT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250));
  EXPECT_FALSE(launchDetached("lanvela-no-such-program", {}));
  fs::remove(mark);
}

}  // namespace
}  // namespace lanvela::platform
