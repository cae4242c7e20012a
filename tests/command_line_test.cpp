// The engine binary's command line besides "bench" (see benchmark_test.cpp): "--help" and
// "--version" answer on standard output and end at once, without the start-up banner; any other
// arguments end with status 1 and only a message on standard error.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>
#include "engine_pipe.h"

namespace {

struct Finished {
  std::vector<std::string> lines;
  int status = -1;
};

Finished RunEngine(const std::vector<std::string> &arguments) {
  Finished r;
  EnginePipe e;
  EngineSetup setup;
  setup.arguments = arguments;
  if (!EngineStart(&e, QUORVEL_BIN, setup)) return r;
  // Standard input stays open: the answer must not wait for it.
  EXPECT_TRUE(EngineReadToEnd(&e, &r.lines));
  r.status = EngineWait(&e);
  return r;
}

// The commit of the source tree the tests were built from, as git names it; "" when the tree is
// no git checkout (a tarball) or git is missing.
std::string SourceCommit() {
  if (access(QUORVEL_TEST_DATA "/../../.git", F_OK) != 0) return "";
  std::string command = "git -C '" QUORVEL_TEST_DATA "/../..' rev-parse --short=12 HEAD 2>/dev/null";
  FILE *p = popen(command.c_str(), "r");
  if (!p) return "";
  char text[64] = "";
  if (!fgets(text, sizeof text, p)) text[0] = 0;
  pclose(p);
  std::string commit = text;
  if (!commit.empty() && commit.back() == '\n') commit.pop_back();
  return commit;
}

TEST(CommandLine, HelpShowsTheUsage) {
  Finished r = RunEngine({"--help"});
  EXPECT_EQ(r.status, 0);
  ASSERT_FALSE(r.lines.empty());
  EXPECT_TRUE(StartsWith(r.lines[0], "Usage: ")) << r.lines[0];
  bool bench = false;
  for (const std::string &l : r.lines) bench |= l.find("bench [DEPTH]") != std::string::npos;
  EXPECT_TRUE(bench);
}

// The version names the commit the binary was built from, so that two builds can be told apart.
TEST(CommandLine, VersionNamesTheCommit) {
  Finished r = RunEngine({"--version"});
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(r.lines.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.lines[0], m,
                               std::regex("Quorvel-Beta version 418206c-Beta, commit ([0-9a-f]{12}(-dirty)?|unknown)")))
      << r.lines[0];
  std::string commit = SourceCommit();
  if (!commit.empty()) {
    EXPECT_EQ(m[1].str().substr(0, 12), commit);
  }
}

TEST(CommandLine, OtherArgumentsAreAUsageError) {
  const std::vector<std::vector<std::string>> bad = {
      {"bench", "0"},   {"bench", "-3"}, {"bench", "12x"}, {"bench", ""},  {"bench", "255"},
      {"bench", "8", "9"}, {"--frob"},   {"help"},         {"--version", "x"}, {"benchmark"},
  };
  for (const std::vector<std::string> &arguments : bad) {
    std::string shown;
    for (const std::string &a : arguments) shown += " '" + a + "'";
    Finished r = RunEngine(arguments);
    EXPECT_EQ(r.status, 1) << shown;
    EXPECT_TRUE(r.lines.empty()) << shown << " wrote " << r.lines[0];
  }
}

}  // namespace
