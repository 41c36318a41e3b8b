#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/env.h"

namespace lanvela::platform {
namespace {

namespace fs = std::filesystem;

TEST(PosixEnvFolders, FollowHomeAndXdg) {
  std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
  ::setenv("HOME", "/tmp/lvhome", 1);
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(env().HomeDir(), "/tmp/lvhome");
  EXPECT_EQ(env().DesktopDir(), "/tmp/lvhome/Desktop");
  EXPECT_EQ(env().ConfigDir(), "/tmp/lvhome/.config");
  ::setenv("XDG_CONFIG_HOME", "/tmp/lvxdg", 1);
  EXPECT_EQ(env().ConfigDir(), "/tmp/lvxdg");
  ::setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(env().ConfigDir(), "/tmp/lvhome/.config");
  ::unsetenv("HOME");
  EXPECT_EQ(env().HomeDir(), "");
  EXPECT_EQ(env().DesktopDir(), "Desktop");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", oldHome.c_str(), 1);
}

// A child process that holds a lock on path (as a spreadsheet program holds
// the file it shows) until the object goes.
class LockingChild {
 public:
  enum Kind { kFcntlRead, kFcntlWrite, kFlockShared };
  LockingChild(const std::string& path, Kind kind) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      int fd = ::open(path.c_str(), kind == kFcntlWrite ? O_RDWR : O_RDONLY);
      struct flock lock{};
      lock.l_type = kind == kFcntlWrite ? F_WRLCK : F_RDLCK;
      lock.l_whence = SEEK_SET;
      bool held = fd >= 0 && (kind == kFlockShared ? ::flock(fd, LOCK_SH) == 0
                                                   : ::fcntl(fd, F_SETLK, &lock) == 0);
      char c = held ? '1' : '0';
      if (::write(ready[1], &c, 1) != 1) ::_exit(1);
      [[maybe_unused]] ssize_t n = ::read(release[0], &c, 1);  // until the parent closes its end
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char c = '0';
    held_ = ::read(ready[0], &c, 1) == 1 && c == '1';
    ::close(ready[0]);
  }
  ~LockingChild() {
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

TEST(PosixEnvHeld, ALockOfAnotherProcessHoldsTheFile) {
  char tmpl[] = "/tmp/lanvela-held-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string file = std::string(tmpl) + "/거래처대장_전체.csv";
  std::ofstream(file) << "x";
  EXPECT_FALSE(env().HeldByAnotherProgram(file));
  for (auto kind : {LockingChild::kFcntlRead, LockingChild::kFcntlWrite, LockingChild::kFlockShared}) {
    {
      LockingChild child(file, kind);
      ASSERT_TRUE(child.held()) << kind;
      EXPECT_TRUE(env().HeldByAnotherProgram(file)) << kind;
    }
    EXPECT_FALSE(env().HeldByAnotherProgram(file)) << kind;  // released when it ended
  }
  // A lock of this process is no other program's.
  int fd = ::open(file.c_str(), O_RDWR);
  struct flock own{};
  own.l_type = F_WRLCK;
  own.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(fd, F_SETLK, &own), 0);
  EXPECT_FALSE(env().HeldByAnotherProgram(file));
  ::close(fd);
  EXPECT_FALSE(env().HeldByAnotherProgram(std::string(tmpl) + "/없는 파일.csv"));
  EXPECT_FALSE(env().HeldByAnotherProgram(""));
  EXPECT_FALSE(env().HeldByAnotherProgram(file + std::string("\0x", 2)));
  fs::remove_all(tmpl);
}

TEST(PosixEnvGetEnv, SetButEmptyDiffersFromUnset) {
  ::setenv("LANVELA_TEST_EMPTY", "", 1);
  ::unsetenv("LANVELA_TEST_UNSET");
  EXPECT_EQ(env().GetEnv("LANVELA_TEST_EMPTY"), std::optional<std::string>(""));
  EXPECT_EQ(env().GetEnv("LANVELA_TEST_UNSET"), std::nullopt);
}

// iputils pings IPv6 addresses as it pings IPv4 ones.
TEST(PosixEnvPing, TheIPv6Loopback) {
  PingResult r = env().Ping("::1", 1);
  EXPECT_EQ(r.replies, 1);
  EXPECT_EQ(r.timesMs.size(), 1u);
  EXPECT_EQ(env().Ping("::1", 0).replies, 0);  // no ping is run
}

class FakeHost : public EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  std::string HostName() override { return "fake-host"; }
};

TEST(EnvWrapper, OverridesOneCallAndForwardsTheRest) {
  FakeHost fake(Env::Default());
  {
    ScopedEnvForTesting installed(&fake);
    EXPECT_EQ(env().HostName(), "fake-host");
    EXPECT_TRUE(env().Exists("/"));
    {
      FakeHost inner(&fake);
      ScopedEnvForTesting nested(&inner);
      EXPECT_EQ(&env(), &inner);
    }
    EXPECT_EQ(&env(), &fake);  // the outer scope's Env is back
  }
  EXPECT_NE(env().HostName(), "fake-host");
}

}  // namespace
}  // namespace lanvela::platform
