/*
 * Keeps the writer's progress record and prints it, either as one live terminal line or as a line
 * per finished ending. TbProgressStart totals the run's positions and endings; TbProgressBegin
 * then opens each ending, TbProgressSolving draws it, and TbProgressWritten moves its bases'
 * positions into the finished count. TbProgressEnd closes the last ending, which no later
 * TbProgressBegin would do.
 */
#include "tb_progress.h"
#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Fast enough to follow, slow enough not to flood a terminal (a ply of a small base takes
// microseconds).
const auto REDRAW_EVERY = std::chrono::milliseconds(100);

double Seconds(TbClock::time_point since) { return std::chrono::duration<double>(TbClock::now() - since).count(); }

// "12.3s", "25m20s", "1h02m".
std::string Duration(double s) {
  char text[32];
  const long whole = (long)s;
  if (s < 60) snprintf(text, sizeof text, "%.1fs", s);
  else if (s < 3600) snprintf(text, sizeof text, "%ldm%02lds", whole / 60, whole % 60);
  else snprintf(text, sizeof text, "%ldh%02ldm", whole / 3600, whole / 60 % 60);
  return text;
}

// An empty name means no ending is under way, so the first TbProgressBegin prints nothing here.
void FinishEnding(TbRunProgress *r) {
  if (r->ending.empty()) return;
  if (!r->live) {
    fprintf(r->out, "%-5s %11llu positions %7.1fs\n", r->ending.c_str(), (unsigned long long)r->ending_written,
            Seconds(r->ending_start));
    fflush(r->out);
  }
  r->ending.clear();
}

}  // namespace

std::string TbEndingTitle(const std::string &name) {
  std::string white = "K", black = "K";
  for (char c : name) {
    if (isupper((unsigned char)c)) white += c;
    else black += (char)toupper((unsigned char)c);
  }
  return white + black;
}

TbRunProgress TbProgressStart(FILE *out, bool live, int columns, const std::vector<TbBase> &bases) {
  TbRunProgress r;
  r.out = out;
  r.live = live;
  // A width of 1 or less falls back to 80, which keeps the cut at columns - 1 in TbProgressSolving
  // above zero.
  r.columns = columns > 1 ? columns : 80;
  r.run_start = TbClock::now();
  for (size_t i = 0; i < bases.size(); i++) {
    r.positions += bases[i].shape.pro;
    if (bases[i].blocked) continue;
    r.endings++;
    // the other view, solved with it when it comes next
    if (strcmp(bases[i].name, bases[i].other) && i + 1 < bases.size() && !strcmp(bases[i + 1].name, bases[i].other)) {
      // Skipping the second view adds its positions without counting a second ending.
      r.positions += bases[++i].shape.pro;
    }
  }
  return r;
}

// Call this once per material: its second view, passed here, would start an ending of its own.
void TbProgressBegin(TbRunProgress *r, const TbBase &base) {
  if (base.blocked && !r->ending.empty()) return;
  FinishEnding(r);
  r->ending = TbEndingTitle(base.blocked ? base.source : base.name);
  r->ending_number++;
  r->ending_written = 0;
  r->ending_start = TbClock::now();
}

void TbProgressSolving(TbRunProgress *r, const TbProgress &p) {
  if (!r->live) return;
  const TbClock::time_point now = TbClock::now();
  if (now - r->drawn < REDRAW_EVERY) return;
  r->drawn = now;
  // The time left from the share of the run's positions done: a rough guess early on, as the
  // larger bases take longer per position.
  const double elapsed = Seconds(r->run_start);
  const uint64 done = r->positions_written + p.done;
  std::string left;
  // With 100 of 400 positions done after 30 s, the estimate is 30 * 300 / 100 = 90 s, shown as
  // 1m30s. Nothing done would divide by zero, so no estimate is shown then.
  if (done && done < r->positions)
    left = ", about " + Duration(elapsed * (double)(r->positions - done) / (double)done) + " left";
  char line[256];
  snprintf(line, sizeof line, "%s (%d/%d)  %llu/%llu positions  %s elapsed%s", r->ending.c_str(), r->ending_number,
           r->endings, (unsigned long long)p.done, (unsigned long long)p.total, Duration(elapsed).c_str(),
           left.c_str());
  line[std::min((size_t)r->columns - 1, sizeof line - 1)] = 0;
  // The escape sequence erases what a longer previous line left to the right.
  fprintf(r->out, "\r%s\033[K", line);
  fflush(r->out);
  r->shown = true;
}

void TbProgressWritten(TbRunProgress *r, const TbBase &base) {
  r->ending_written += base.shape.pro;
  r->positions_written += base.shape.pro;
}

void TbProgressClear(TbRunProgress *r) {
  if (!r->shown) return;
  fputs("\r\033[K", r->out);
  fflush(r->out);
  r->shown = false;
}

void TbProgressEnd(TbRunProgress *r) {
  FinishEnding(r);
  TbProgressClear(r);
}
