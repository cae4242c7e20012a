// What the writer prints while it runs: into a pipe one line for each ending finished, on a
// terminal one line rewritten in place that is gone before the summary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>
#include "tb_progress.h"

#ifndef QUORVEL_TBGEN
#define QUORVEL_TBGEN "quorvel-tbgen"
#endif

namespace fs = std::filesystem;

namespace {

#ifdef QUORVEL_SANITIZED
const int RUN_TIMEOUT_MS = 300000;
#else
const int RUN_TIMEOUT_MS = 60000;
#endif

struct WriterRun {
  int status = -1;       // exit status; -1 when it did not end in time
  std::string out, err;  // the bytes of standard output and standard error
  std::string dir;       // where it wrote (removed again)
  double seconds = 0;    // from start to end, as seen from here
};

double Now() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

// Runs the writer on a fresh directory with args after it: standard output into a pipe, or with
// columns > 0 into a pseudo-terminal that wide (raw, so the bytes arrive as written). Standard
// error always goes into a pipe of its own.
WriterRun RunWriter(const std::vector<std::string> &args, int columns = 0) {
  WriterRun run;
  char t[] = "/tmp/quorvel-progress-XXXXXX";
  run.dir = mkdtemp(t);
  int out[2], err[2];
  if (columns > 0) {
    struct termios raw;
    cfmakeraw(&raw);
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = (unsigned short)columns;
    if (openpty(&out[0], &out[1], nullptr, &raw, &size) != 0) return run;
    fcntl(out[0], F_SETFD, FD_CLOEXEC);
    fcntl(out[1], F_SETFD, FD_CLOEXEC);
  } else if (pipe2(out, O_CLOEXEC) != 0) {
    return run;
  }
  if (pipe2(err, O_CLOEXEC) != 0) return run;
  std::vector<std::string> words = {QUORVEL_TBGEN, run.dir};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const double start = Now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);  // the copies lose close-on-exec, the originals close at exec
    dup2(err[1], 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  // Both read to their end (a pseudo-terminal's end reads as an error once the child is gone).
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string *into[2] = {&run.out, &run.err};
  int open_fds = 2;
  while (open_fds && Now() - start < RUN_TIMEOUT_MS / 1000.0) {
    if (poll(fds, 2, 1000) <= 0) continue;
    for (int k = 0; k < 2; k++) {
      if (fds[k].fd < 0 || !fds[k].revents) continue;
      char buf[4096];
      const ssize_t n = read(fds[k].fd, buf, sizeof buf);
      if (n > 0) {
        into[k]->append(buf, (size_t)n);
        continue;
      }
      close(fds[k].fd);
      fds[k].fd = -1;
      open_fds--;
    }
  }
  for (auto &f : fds)
    if (f.fd >= 0) close(f.fd);
  if (open_fds) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  run.seconds = Now() - start;
  if (!open_fds && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  fs::remove_all(run.dir);
  return run;
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The lines a terminal is left showing, the line the cursor stands on last: carriage return,
// erase to the end of the line ("\033[K") and newline as a terminal takes them.
std::vector<std::string> Screen(const std::string &bytes) {
  std::vector<std::string> rows(1);
  size_t col = 0;
  for (size_t i = 0; i < bytes.size(); i++) {
    std::string &row = rows.back();
    if (bytes[i] == '\r') {
      col = 0;
    } else if (bytes[i] == '\n') {
      rows.emplace_back();
      col = 0;
    } else if (bytes.compare(i, 3, "\033[K") == 0) {
      row.resize(std::min(row.size(), col));
      i += 2;
    } else {
      if (col < row.size()) row[col] = bytes[i];
      else row += bytes[i];
      col++;
    }
  }
  return rows;
}

const char *const THREE_MEN[] = {"KQK", "KRK", "KBK", "KNK", "KPK"};
const unsigned long long THREE_MEN_POSITIONS = 409920;  // the summary of the run

// Into a pipe: one line per ending, in build order, with positions that add up to the summary's
// and its time; nothing per ply, no carriage return.
TEST(TbProgress, PipeGetsOneLinePerFinishedEnding) {
  const WriterRun run = RunWriter({"--men", "3", "--threads", "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.find('\r'), std::string::npos);
  EXPECT_EQ(run.out.find("ply"), std::string::npos);
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), std::size(THREE_MEN) + 1) << run.out;
  unsigned long long sum = 0;
  for (size_t i = 0; i < std::size(THREE_MEN); i++) {
    char name[8], word[16];
    unsigned long long positions;
    double seconds;
    ASSERT_EQ(sscanf(lines[i].c_str(), "%7s %llu %15s %lfs", name, &positions, word, &seconds), 4) << lines[i];
    EXPECT_STREQ(name, THREE_MEN[i]);
    EXPECT_STREQ(word, "positions");
    EXPECT_GE(seconds, 0);
    sum += positions;
  }
  EXPECT_EQ(sum, THREE_MEN_POSITIONS);
  EXPECT_EQ(lines.back(), "10 bases, " + std::to_string(THREE_MEN_POSITIONS) + " positions written to " + run.dir);
}

// On a terminal 40 columns wide: the progress is drawn over itself, never wider than the terminal,
// at most about ten times a second; once the run ends the screen shows the summary alone, on a
// line of its own, and the cursor stands on a fresh line.
TEST(TbProgress, TerminalLineIsRewrittenInPlace) {
  const int columns = 40;
  const WriterRun run = RunWriter({"--men", "3", "--threads", "1"}, columns);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::vector<std::string> frames;  // what each carriage return starts, the erase dropped
  for (size_t at = run.out.find('\r'); at != std::string::npos; at = run.out.find('\r', at + 1)) {
    const size_t end = run.out.find("\033[K", at);
    if (end != std::string::npos && end > at + 1) frames.push_back(run.out.substr(at + 1, end - at - 1));
  }
  ASSERT_FALSE(frames.empty()) << run.out;
  EXPECT_LE(frames.size(), 2 + run.seconds * 10 * 1.5) << "redrawn more often than ten times a second";
  for (const std::string &f : frames) {
    EXPECT_LE(f.size(), (size_t)columns - 1) << f;
    EXPECT_EQ(f.find('\n'), std::string::npos) << f;
  }
  EXPECT_EQ(frames[0].compare(0, 3, "KQK"), 0) << frames[0];
  EXPECT_NE(frames[0].find("positions"), std::string::npos) << frames[0];
  const std::vector<std::string> summary = {
      "10 bases, " + std::to_string(THREE_MEN_POSITIONS) + " positions written to " + run.dir, ""};
  EXPECT_EQ(Screen(run.out), summary) << run.out;
}

// The calls of the writer's main loop, into a memory stream as into a pipe: both views of a
// material and the blocked-pair base read from it make one ending.
TEST(TbProgress, ViewsAndBlockedPairsMakeOneEnding) {
  struct Case {
    std::vector<std::vector<const char *>> steps;  // the bases of each step: solved together
    std::vector<std::string> endings;              // the names the lines must have
  } cases[] = {
      {{{"Q", "q"}, {"R", "r"}}, {"KQK", "KRK"}},
      {{{"Qr", "Rq"}, {"Rr"}}, {"KQKR", "KRKR"}},
      {{{"Pp"}, {"Z"}, {"QQ", "qq"}}, {"KPKP", "KQQK"}},
  };
  for (const Case &c : cases) {
    std::vector<TbBase> bases;
    std::vector<unsigned long long> positions;  // of each ending
    for (const auto &step : c.steps)
      for (const char *name : step) bases.push_back(TbMakeBase(name));
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    TbRunProgress r = TbProgressStart(out, false, 0, bases);
    EXPECT_EQ(r.endings, (int)c.endings.size()) << c.steps[0][0];
    size_t next = 0;
    for (const auto &step : c.steps) {
      TbProgressBegin(&r, bases[next]);
      if (!bases[next].blocked) positions.push_back(0);
      for (size_t k = 0; k < step.size(); k++, next++) {
        TbProgressWritten(&r, bases[next]);
        positions.back() += bases[next].shape.pro;
      }
    }
    TbProgressEnd(&r);
    fclose(out);
    const std::vector<std::string> lines = Lines(std::string(text, size));
    free(text);
    ASSERT_EQ(lines.size(), c.endings.size()) << c.steps[0][0];
    for (size_t i = 0; i < lines.size(); i++) {
      char name[8];
      unsigned long long count;
      ASSERT_EQ(sscanf(lines[i].c_str(), "%7s %llu", name, &count), 2) << lines[i];
      EXPECT_EQ(name, c.endings[i]);
      EXPECT_EQ(count, positions[i]) << lines[i];
    }
  }
}

}  // namespace
