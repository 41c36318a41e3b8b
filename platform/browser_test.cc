#include "platform/browser.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace lanvela::platform {
namespace {

const std::string kUrl = "http://127.0.0.1:4321/";
const std::string kEdge = "\\Microsoft\\Edge\\Application\\msedge.exe";

GetEnvFn envOf(std::map<std::string, std::string> vars) {
  return [vars](const std::string& n) -> std::optional<std::string> {
    auto it = vars.find(n);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ChooseBrowserWindows, PrefersEdgeUnderProgramFilesX86) {
  auto env = envOf({{"ProgramFiles(x86)", "C:\\PF86"}, {"ProgramFiles", "C:\\PF"}});
  auto both = [](const std::string&) { return true; };
  LaunchSpec s = ChooseBrowserWindows(env, both, kUrl);
  EXPECT_EQ(s.program, "C:\\PF86" + kEdge);
  EXPECT_EQ(s.args, (std::vector<std::string>{"--app=" + kUrl,
                                              "--window-size=1400,900"}));
  EXPECT_FALSE(s.noWindow);
}

TEST(ChooseBrowserWindows, FallsBackToProgramFilesThenCmdStart) {
  auto env = envOf({{"ProgramFiles(x86)", "C:\\PF86"}, {"ProgramFiles", "C:\\PF"}});
  auto onlyPf = [](const std::string& p) { return p == "C:\\PF" + kEdge; };
  EXPECT_EQ(ChooseBrowserWindows(env, onlyPf, kUrl).program, "C:\\PF" + kEdge);

  auto none = [](const std::string&) { return false; };
  LaunchSpec s = ChooseBrowserWindows(env, none, kUrl);
  EXPECT_EQ(s.program, "cmd");
  EXPECT_EQ(s.args, (std::vector<std::string>{"/d", "/c", "start", "", kUrl}));
  EXPECT_TRUE(s.noWindow);
}

TEST(ChooseBrowserWindows, UnsetVariableGivesTheBareSuffix) {
  std::vector<std::string> asked;
  auto record = [&](const std::string& p) {
    asked.push_back(p);
    return false;
  };
  ChooseBrowserWindows(envOf({}), record, kUrl);
  EXPECT_EQ(asked, (std::vector<std::string>{kEdge, kEdge}));
}

TEST(ChooseBrowserPosix, BrowserVariableWinsAndGetsTheUrlLast) {
  auto find = [](const std::string&) { return std::string("/usr/bin/x"); };
  LaunchSpec s =
      ChooseBrowserPosix(envOf({{"BROWSER", "  /tmp/rec.sh --flag "}}), find, kUrl);
  EXPECT_EQ(s.program, "/tmp/rec.sh");
  EXPECT_EQ(s.args, (std::vector<std::string>{"--flag", kUrl}));
}

TEST(ChooseBrowserPosix, SearchesEdgeChromiumChromeThenXdgOpen) {
  std::set<std::string> present = {"chromium", "google-chrome"};
  auto find = [&](const std::string& n) {
    return present.count(n) ? "/usr/bin/" + n : std::string();
  };
  // A blank $BROWSER counts as unset.
  LaunchSpec s = ChooseBrowserPosix(envOf({{"BROWSER", " "}}), find, kUrl);
  EXPECT_EQ(s.program, "/usr/bin/chromium");
  EXPECT_EQ(s.args, (std::vector<std::string>{"--app=" + kUrl,
                                              "--window-size=1400,900"}));
  present = {"microsoft-edge", "chromium"};
  EXPECT_EQ(ChooseBrowserPosix(envOf({}), find, kUrl).program,
            "/usr/bin/microsoft-edge");
  present.clear();
  s = ChooseBrowserPosix(envOf({}), find, kUrl);
  EXPECT_EQ(s.program, "xdg-open");
  EXPECT_EQ(s.args, std::vector<std::string>{kUrl});
}

}  // namespace
}  // namespace lanvela::platform
