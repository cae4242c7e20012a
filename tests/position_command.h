// The "position" command run in a forked child, so that a fatal input error ends the child and
// not the test: its exit status and what it wrote, with "FEN: <position>" added when it returned.
#pragma once
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include "position_fixture.h"

struct CommandResult {
  int status;       // exit status, -1 when the child died of a signal
  std::string out;  // its standard output; "FEN: <position>" is added when the command returns
};

// "position <text>", with UCI_Chess960 as given in the child.
inline CommandResult RunPosition(const std::string &text, bool chess960 = false) {
  FixtureTables();
  fflush(stdout);
  int fd[2];
  if (pipe(fd) != 0) return {-2, ""};
  pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    dup2(fd[1], 1);
    UCI_CHESS960 = chess960;
    typePOS *P = FixturePosition(ORIGINAL_POSITION);
    InitPosition(P, text.c_str());
    char fen[FEN_SIZE];
    SEND("FEN: %s\n", WriteFEN(P, fen));
    _exit(0);
  }
  close(fd[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd[0], buf, sizeof buf)) > 0) out.append(buf, n);
  close(fd[0]);
  int status;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}
