// smp_bench: what more threads buy. Searches each position of a file to its fixed depth with every
// thread count given, interleaved (for each position the counts run one after another, in
// reversed order every other round, so that a drift of the machine spreads over all counts), and
// prints the time to depth and the nodes per second of each run, then per thread count the
// median over positions and rounds of the speed-up (one thread's time over this count's) and of
// the nodes-per-second ratio.
//
//   smp_bench --engine PATH --positions FILE [--threads 1,2,4,8] [--rounds 2] [--hash MB]
//
// FILE holds one "FEN ; depth D" per line ('#' starts a comment). The first thread count is the
// baseline of the ratios. Each search starts from an empty hash table ("ucinewgame").
#include <signal.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include "uci_pipe.h"

struct BenchPosition {
  std::string fen;
  int depth;
};

struct Run {
  double seconds;
  double nodes;
};

static std::vector<BenchPosition> ReadPositions(const std::string &path) {
  std::vector<BenchPosition> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    size_t semi = line.find(';');
    if (line.empty() || line[0] == '#' || semi == std::string::npos) continue;
    std::istringstream tail(line.substr(semi + 1));
    std::string word;
    int depth = 0;
    if (tail >> word >> depth && word == "depth" && depth > 0) out.push_back({line.substr(0, semi), depth});
  }
  return out;
}

static void Expect(Engine *e, const std::string &line, const char *answer) {
  Send(e, line);
  if (Await(e, answer, NowUs() + 30000000LL) >= 0) return;
  fprintf(stderr, "smp_bench: no \"%s\" after \"%s\"\n", answer, line.c_str());
  exit(1);
}

// The node count of the last info line that gives one.
static double LastNodes(const std::vector<std::string> &lines) {
  for (size_t i = lines.size(); i-- > 0;) {
    size_t at = lines[i].find(" nodes ");
    if (lines[i].compare(0, 5, "info ") == 0 && at != std::string::npos) return atof(lines[i].c_str() + at + 7);
  }
  return 0;
}

static Run Search(Engine *e, const BenchPosition &p, int threads) {
  Send(e, "setoption name Threads value " + std::to_string(threads));
  Send(e, "ucinewgame");
  Expect(e, "isready", "readyok");
  Send(e, "position fen " + p.fen);
  std::vector<std::string> lines;
  long long sent = NowUs();
  Send(e, "go depth " + std::to_string(p.depth));
  long long done = Await(e, "bestmove", sent + 3600000000LL, &lines);
  if (done < 0) {
    fprintf(stderr, "smp_bench: no bestmove for %s\n", p.fen.c_str());
    exit(1);
  }
  return {(done - sent) / 1e6, LastNodes(lines)};
}

static double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int main(int argc, char **argv) {
  signal(SIGPIPE, SIG_IGN);
  std::string engine, positions_path;
  std::vector<int> counts = {1, 2, 4, 8};
  int rounds = 2, hash = 256;
  bool bad = argc % 2 == 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--engine") engine = value;
    else if (flag == "--positions") positions_path = value;
    else if (flag == "--rounds") rounds = atoi(value.c_str());
    else if (flag == "--hash") hash = atoi(value.c_str());
    else if (flag == "--threads") {
      counts.clear();
      std::istringstream list(value);
      for (std::string n; std::getline(list, n, ',');) counts.push_back(atoi(n.c_str()));
    } else bad = true;
  }
  std::vector<BenchPosition> positions = ReadPositions(positions_path);
  bad = bad || engine.empty() || positions.empty() || rounds < 1 || hash < 1 || counts.empty() ||
        std::any_of(counts.begin(), counts.end(), [](int n) { return n < 1; });
  if (bad) {
    fprintf(stderr, "usage: smp_bench --engine PATH --positions FILE [--threads 1,2,4,8] [--rounds 2] [--hash MB]\n");
    return 2;
  }
  Engine e;
  if (!Start(&e, engine)) return 1;
  Expect(&e, "uci", "uciok");
  Send(&e, "setoption name Hash value " + std::to_string(hash));

  // runs[k][round * positions + p]
  std::vector<std::vector<Run>> runs(counts.size());
  for (int r = 0; r < rounds; r++)
    for (size_t p = 0; p < positions.size(); p++)
      for (size_t i = 0; i < counts.size(); i++) {
        size_t k = r % 2 ? counts.size() - 1 - i : i;
        Run run = Search(&e, positions[p], counts[k]);
        runs[k].push_back(run);
        printf("round %d position %zu threads %3d depth %2d: %8.3f s %12.0f nodes %6.2f Mnps\n", r + 1, p + 1,
               counts[k], positions[p].depth, run.seconds, run.nodes, run.nodes / run.seconds / 1e6);
        fflush(stdout);
      }
  Quit(&e);

  printf("\nthreads  median time  speed-up  nps ratio  (median over %zu positions x %d rounds)\n", positions.size(),
         rounds);
  for (size_t k = 0; k < counts.size(); k++) {
    std::vector<double> time, speedup, nps;
    for (size_t j = 0; j < runs[k].size(); j++) {
      const Run &base = runs[0][j], &run = runs[k][j];
      time.push_back(run.seconds);
      speedup.push_back(base.seconds / run.seconds);
      nps.push_back((run.nodes / run.seconds) / (base.nodes / base.seconds));
    }
    printf("%7d  %9.3f s  %8.2f  %9.2f\n", counts[k], Median(time), Median(speedup), Median(nps));
  }
  return 0;
}
