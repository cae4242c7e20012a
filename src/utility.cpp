// Output, clock, input poll and the fatal-error printers.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/select.h>
#include <sys/time.h>
#include <unistd.h>
#include "quorvel.h"

void SEND(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stdout, fmt, ap);
  va_end(ap);
  fflush(stdout);
}

[[noreturn]] static void FatalEnd(const char *heading, const char *fmt, va_list ap) {
  fputs(heading, stdout);
  vfprintf(stdout, fmt, ap);
  fflush(stdout);
  exit(1);
}

void FEN_ERROR(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  FatalEnd("*** FEN ERR ***\n", fmt, ap);
}

void ERROR_END(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  FatalEnd("*** ERRORE ***\n", fmt, ap);
}

uint64 GetClock() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return (uint64)tv.tv_sec * 1000000ULL + (uint64)tv.tv_usec;
}

void NANO_SLEEP(long n) {
  struct timespec ts;
  ts.tv_sec = 0;
  ts.tv_nsec = n;
  nanosleep(&ts, nullptr);
}

// Asks the operating system, not a library buffer, whether a line is waiting on descriptor 0.
uint8 TryInput() {
  if (SUPPRESS_INPUT) return 0;
  fd_set readfds;
  FD_ZERO(&readfds);
  FD_SET(0, &readfds);
  struct timeval tv = {0, 0};
  return select(1, &readfds, nullptr, nullptr, &tv) > 0 && FD_ISSET(0, &readfds);
}
