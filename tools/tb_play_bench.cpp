// tb_play_bench: how the engine plays and solves won five-man positions with its endgame tables.
//
//   tb_play_bench DIR [--engine PATH] [--positions N] [--seed S] [--movetime MS]
//                 [--opponent-depth D] [--min-distance M] [ENDING...]
//
// Positions: N (default 50) random legal positions of the 5-man endings whose total bases DIR
// holds (or of the ENDINGs named, such as KRNKR), taken in turn: no castling or en passant, the
// side not to move not in check, the side to move winning by the total bases, probed in this
// process, with a table distance of at least M moves (default 5). The table distance is the
// winner's moves to mate with best play on both sides: 1 + the least n over the winner's moves
// whose position has the byte 3 + n (the loser mated after n of its own moves).
// Play-out: the engine with both table families plays the winner against the engine without
// tables at "go depth D" (default 7) until mate. It must mate within the table distance, counted
// again from a capture or promotion, which the tables take as soon as it keeps the win; the
// fifty-move rule does not end these games (the distances ignore it).
// Solve: the root is searched with "go movetime MS" (default 10000) by the engine without tables,
// with the triple bases only and with both families, in turn: the time from "go" to the first
// winning score ("score mate N" with N > 0, or the total bases' answer "info depth 0 score cp"
// with a positive score), or to "bestmove" when none came; and the time from which every best
// move reported keeps the win. A search that claims a mate faster than the table distance is
// noted: the search's score is wrong there, which is no fault of the tables' play.
// Exit status 1 when an engine crashes or stops answering, a move is illegal, or the tables lose
// a win or do not mate within the distance; 2 for a bad command line.
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "ZarthTotalBase.h"
#include "quorvel.h"
#include "tb_endings.h"

namespace {

constexpr int MAX_GAME_PLIES = 400;
constexpr long long SETUP_MS = 600000;   // registering and loading a full set of bases
constexpr long long ANSWER_MS = 60000;   // beyond the search's own time, on a loaded machine

double NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

// ---------------------------------------------------------------- the engine processes

struct Engine {
  const char *label;
  pid_t pid = -1;
  int to = -1, from = -1;
  std::string pending = "";  // output read but not yet split into lines
};

struct Said {
  double ms;  // when it was read, from the command before
  std::string text;
};

std::vector<Engine *> STARTED;

[[noreturn]] void Fail(const Engine *e, const std::string &why) {
  fprintf(stderr, "tb_play_bench: engine '%s': %s\n", e->label, why.c_str());
  for (Engine *s : STARTED)
    if (s->pid > 0) kill(s->pid, SIGKILL), waitpid(s->pid, nullptr, 0);
  exit(1);
}

void Start(Engine *e, const std::string &path) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) Fail(e, "no pipe");
  e->pid = fork();
  if (e->pid < 0) Fail(e, "cannot fork");
  if (e->pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    execl(path.c_str(), path.c_str(), (char *)nullptr);
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  e->to = in[1];
  e->from = out[0];
  STARTED.push_back(e);
}

void Send(Engine *e, const std::string &line) {
  const std::string bytes = line + "\n";
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = write(e->to, bytes.data() + done, bytes.size() - done);
    if (n <= 0) Fail(e, "its input is closed");
    done += (size_t)n;
  }
}

// Sends the command and reads the lines until one begins with `until`, that one last.
std::vector<Said> Ask(Engine *e, const std::string &command, const char *until, long long timeout_ms) {
  std::vector<Said> lines;
  Send(e, command);
  const double sent = NowMs(), deadline = sent + (double)timeout_ms;
  for (;;) {
    for (size_t nl; (nl = e->pending.find('\n')) != std::string::npos;) {
      lines.push_back({NowMs() - sent, e->pending.substr(0, nl)});
      e->pending.erase(0, nl + 1);
      if (lines.back().text.rfind(until, 0) == 0) return lines;
    }
    const double left = deadline - NowMs();
    if (left <= 0) Fail(e, "no \"" + std::string(until) + "\" after \"" + command + "\"");
    struct pollfd p = {e->from, POLLIN, 0};
    if (poll(&p, 1, (int)left + 1) <= 0) continue;
    char chunk[65536];
    const ssize_t n = read(e->from, chunk, sizeof chunk);
    if (n <= 0) Fail(e, "its output ended after \"" + command + "\"");
    e->pending.append(chunk, (size_t)n);
  }
}

void Quit(Engine *e) {
  Send(e, "quit");
  int status = 0;
  waitpid(e->pid, &status, 0);
  e->pid = -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail(e, "it did not end cleanly on \"quit\"");
}

bool Saw(const std::vector<Said> &lines, const std::string &prefix) {
  for (const auto &l : lines)
    if (l.text.rfind(prefix, 0) == 0) return true;
  return false;
}

// The count of an "info string N what" line, 0 when there is none.
int Count(const std::vector<Said> &lines, const std::string &what) {
  for (const auto &l : lines)
    if (l.text.rfind("info string ", 0) == 0 && l.text.find(what) != std::string::npos) return atoi(l.text.c_str() + 12);
  return 0;
}

// An engine with the tables named: total bases, triple bases or both from DIR.
enum { NO_TABLES = 0, TOTAL = 1, TRIPLE = 2 };

void Setup(Engine *e, const std::string &path, const std::string &dir, int tables) {
  Start(e, path);
  if (tables & TOTAL) {
    Send(e, "setoption name ZarthTotalBaseDirectory value " + dir);
    Send(e, "setoption name RegisterZarthTotalBases");
  }
  if (tables & TRIPLE) {
    Send(e, "setoption name ZarthTripleBaseDirectory value " + dir);
    Send(e, "setoption name LoadZarthTripleBases");
  }
  const std::vector<Said> lines = Ask(e, "isready", "readyok", SETUP_MS);
  if ((tables & TOTAL) && Count(lines, " ZarthTotalBases registered") == 0) Fail(e, "no total bases registered from " + dir);
  if ((tables & TRIPLE) && Count(lines, " ZarthTripleBases (") == 0) Fail(e, "no triple bases loaded from " + dir);
}

// The lines of one search, up to "bestmove".
std::vector<Said> Go(Engine *e, const std::string &position, const std::string &go, int movetime) {
  Send(e, position);
  return Ask(e, go, "bestmove", movetime + ANSWER_MS);
}

std::string Word(const std::string &line, const std::string &after) {
  const size_t at = line.find(" " + after + " ");
  if (at == std::string::npos) return "";
  const size_t from = at + after.size() + 2;
  return line.substr(from, line.find(' ', from) - from);
}

std::string BestMove(const std::vector<Said> &lines) { return Word(" " + lines.back().text + " ", "bestmove"); }

// ---------------------------------------------------------------- table facts, in this process

typePOS PROBED;

// The value byte of the total bases: 1 the side to move wins, 2 draw, 3 + n it is mated after n
// of its own moves, 0 not in the bases.
int Byte(const std::string &fen) {
  ReadFEN(&PROBED, fen.c_str());
  int value = 0;
  return ZarthTotalBaseScore(&PROBED, &value) ? value : 0;
}

MatchBoard Board(const std::string &fen) {
  MatchBoard b;
  std::string error;
  if (!MatchParseFen(fen, &b, &error)) fprintf(stderr, "tb_play_bench: %s: %s\n", fen.c_str(), error.c_str()), exit(1);
  return b;
}

struct Root {
  std::string fen, ending;
  int distance;                                      // the winner's moves to mate with best play
  std::vector<std::pair<std::string, int>> replies;  // every legal move and the byte after it
  bool Keeps(const std::string &move) const {        // the move keeps the win
    for (const auto &[text, byte] : replies)
      if (text == move) return byte >= 3;
    return false;
  }
};

// The root's facts; false when the side to move does not win by the bases.
bool Facts(const std::string &fen, Root *root) {
  if (Byte(fen) != 1) return false;
  const MatchBoard b = Board(fen);
  root->fen = fen;
  root->replies.clear();
  int fastest = 256;
  for (const MatchMove &m : MatchLegalMoves(b)) {
    const int byte = Byte(MatchBoardFen(MatchAfter(b, m)));
    root->replies.push_back({MatchMoveText(m), byte});
    if (byte >= 3) fastest = std::min(fastest, byte - 3);
  }
  root->distance = fastest + 1;
  return fastest < 256;
}

// `count` roots from the endings in turn; an ending that yields none in TRIES positions is dropped.
std::vector<Root> Choose(std::vector<Ending> endings, int count, uint64 seed, int min_distance, uint64 *drawn) {
  constexpr uint64 TRIES = 2000000;
  std::vector<Root> roots;
  Random r = {seed};
  for (size_t k = 0; (int)roots.size() < count && !endings.empty(); k++) {
    const Ending &e = endings[k % endings.size()];
    Root root;
    uint64 t = 0;
    while (t < TRIES && !(Facts(RandomFen(e, &r), &root) && root.distance >= min_distance)) t++;
    *drawn += t + 1;
    if (t == TRIES) {
      printf("no won position of %s with a distance of at least %d moves in %llu tries: dropped\n", e.Name().c_str(),
             min_distance, (unsigned long long)TRIES);
      endings.erase(endings.begin() + (long)(k % endings.size()));
      continue;
    }
    root.ending = e.Name();
    roots.push_back(root);
  }
  return roots;
}

// ---------------------------------------------------------------- play-out

struct Game {
  int moves = 0, budget = 0, searched = 0;  // the tables' moves, the moves allowed, moves not from the tables
  bool mated = false;
  std::string fault;
};

std::string GamePosition(const std::string &fen, const MatchGame &g) {
  std::string line = "position fen " + fen;
  if (!g.moves.empty()) line += " moves";
  for (const MatchMove &m : g.moves) line += ' ' + MatchMoveText(m);
  return line;
}

Game PlayOut(Engine *tables, Engine *opponent, const Root &root, int opponent_depth) {
  Game g;
  MatchGame game;
  std::string error;
  MatchGameStart(&game, root.fen, &error);
  const bool winner = game.board.white;
  int left = -1;  // the loser's moves before the mate, after the tables' last move
  for (int ply = 0; ply < MAX_GAME_PLIES; ply++) {
    const MatchVerdict v = MatchAdjudicate(game);
    if (v.result != MATCH_ONGOING && strcmp(v.reason, "fifty-move-rule") != 0) {
      g.mated = !strcmp(v.reason, "checkmate") && v.result == (winner ? MATCH_WHITE_WINS : MATCH_BLACK_WINS);
      if (!g.mated) g.fault = std::string("the game ended: ") + v.reason;
      if (g.mated && g.moves > g.budget) g.fault = "mated after " + std::to_string(g.moves) + " moves, not within the distance";
      return g;
    }
    const bool tables_move = game.board.white == winner;
    const std::string position = GamePosition(root.fen, game);
    const std::vector<Said> lines = tables_move ? Go(tables, position, "go movetime 1000", 1000)
                                                : Go(opponent, position, "go depth " + std::to_string(opponent_depth), 0);
    MatchMove m;
    if (!MatchParseMove(game.board, BestMove(lines), &m)) {
      g.fault = "illegal move '" + BestMove(lines) + "' after " + position;
      return g;
    }
    const bool conversion = MatchConversion(game.board, m);
    MatchGamePlay(&game, m);
    if (!tables_move) continue;
    g.moves++;
    g.searched += !Saw(lines, "info depth 0 ");
    const int byte = Byte(MatchBoardFen(game.board));
    if (byte < 3) {
      g.fault = "the win is gone after " + GamePosition(root.fen, game);
      return g;
    }
    const int now = byte - 3;
    if (!conversion && left >= 0 && now >= left) {
      g.fault = "the mate came no nearer after " + GamePosition(root.fen, game);
      return g;
    }
    if (conversion || left < 0) g.budget = std::max(g.budget, g.moves + now);
    left = now;
  }
  g.fault = "no mate in " + std::to_string(MAX_GAME_PLIES) + " plies";
  return g;
}

// ---------------------------------------------------------------- solving the root

struct Solve {
  double ms = 0;          // to the first winning score, else to "bestmove"
  bool solved = false;
  int mate = 0;           // N of that "score mate N"; 0 for a tables' score
  double keeps_ms = -1;   // from when every best move reported keeps the win; -1 the last does not
  std::string fault, note;
};

Solve SolveRoot(Engine *e, const Root &root, int movetime) {
  Solve s;
  Send(e, "ucinewgame");
  Ask(e, "isready", "readyok", ANSWER_MS);
  const std::vector<Said> lines = Go(e, "position fen " + root.fen, "go movetime " + std::to_string(movetime), movetime);
  for (const auto &[ms, text] : lines) {
    std::string move;
    if (text.rfind("bestmove", 0) == 0) {
      move = BestMove(lines);
      MatchMove m;
      if (!MatchParseMove(Board(root.fen), move, &m)) s.fault = "illegal bestmove '" + move + "' in " + root.fen;
      if (!s.solved) s.ms = ms;
    } else if (text.rfind("info ", 0) == 0 && text.find(" pv ") != std::string::npos &&
               text.find(" upperbound") == std::string::npos) {
      move = Word(text + " ", "pv");
      const std::string mate = Word(text, "mate"), cp = Word(text, "cp");
      const bool won = (!mate.empty() && atoi(mate.c_str()) > 0) ||
                       (text.rfind("info depth 0 ", 0) == 0 && atoi(cp.c_str()) > 0);
      if (won && !s.solved) s.solved = true, s.ms = ms, s.mate = mate.empty() ? 0 : atoi(mate.c_str());
      if (!mate.empty() && atoi(mate.c_str()) > 0 && atoi(mate.c_str()) < root.distance && s.note.empty())
        s.note = "\"score mate " + mate + "\" at " + Word(text, "depth") + " plies: faster than the tables' mate in " +
                 std::to_string(root.distance);
    } else {
      continue;
    }
    if (!root.Keeps(move)) s.keeps_ms = -1;
    else if (s.keeps_ms < 0) s.keeps_ms = ms;
  }
  return s;
}

// ---------------------------------------------------------------- figures

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Mean(const std::vector<double> &v) {
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? 0 : sum / (double)v.size();
}

// "1234.5 9": the time and the mate; "10001.2* -" when none came.
std::string Figures(const Solve &s, bool mate) {
  char text[48];
  if (mate)
    snprintf(text, sizeof text, "%10.1f%s %4s", s.ms, s.solved ? " " : "*", s.mate ? std::to_string(s.mate).c_str() : "-");
  else
    snprintf(text, sizeof text, "%8.1f%s", s.ms, s.solved ? " " : "*");
  return text;
}

// The engine binary beside this program unless one is named.
std::string EnginePath(const std::string &named) {
  if (!named.empty()) return named;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string me = n > 0 ? std::string(self, (size_t)n) : "./tb_play_bench";
  return me.substr(0, me.rfind('/') + 1) + "quorvel";
}

int Usage() {
  fprintf(stderr,
          "usage: tb_play_bench DIR [--engine PATH] [--positions N] [--seed S] [--movetime MS]\n"
          "                     [--opponent-depth D] [--min-distance M] [ENDING...]\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return Usage();
  signal(SIGPIPE, SIG_IGN);
  const std::string dir = argv[1];
  std::string engine;
  int count = 50, movetime = 10000, opponent_depth = 7, min_distance = 5;
  uint64 seed = 1;
  std::vector<Ending> named;
  for (int i = 2; i < argc; i++) {
    Ending e;
    const bool value = i + 1 < argc;
    if (!strcmp(argv[i], "--engine") && value) engine = argv[++i];
    else if (!strcmp(argv[i], "--positions") && value) count = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--seed") && value) seed = strtoull(argv[++i], nullptr, 10);
    else if (!strcmp(argv[i], "--movetime") && value) movetime = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--opponent-depth") && value) opponent_depth = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--min-distance") && value) min_distance = atoi(argv[++i]);
    else if (ParseEnding(argv[i], &e) && e.Men() == 3) named.push_back(e);
    else return Usage();
  }
  if (count < 1 || movetime < 1 || opponent_depth < 1) return Usage();
  engine = EnginePath(engine);

  InitEngineTables();
  static typeDYNAMIC records[MAX_PLY_RECORDS];
  PROBED.DYN_ROOT = PROBED.DYN = records;
  Quietly([&] {
    total_iniz();
    snprintf(ZARTH_TOTAL_DIR, sizeof(ZARTH_TOTAL_DIR), "%s", dir.c_str());
    RegisterZarthTotalBases(0);
    SetTotalBaseCache(256);
  });
  std::vector<Ending> endings;
  for (const Ending &e : RegisteredEndings(named, nullptr)) {
    uint64 bytes = 0;
    if (e.Men() == 3 && (RegisteredEndings({e}, &bytes), bytes > 0)) endings.push_back(e);
  }
  if (endings.empty()) {
    fprintf(stderr, "tb_play_bench: no 5-man total bases%s in %s\n", named.empty() ? "" : " of the endings named",
            dir.c_str());
    return 1;
  }

  const double start = NowMs();
  uint64 drawn = 0;
  const std::vector<Root> roots = Choose(endings, count, seed, min_distance, &drawn);
  if (roots.empty()) {
    fprintf(stderr, "tb_play_bench: no won position found\n");
    return 1;
  }
  std::string names;
  for (const Ending &e : endings) names += " " + e.Name();
  printf("tb_play_bench %s, engine %s\n", dir.c_str(), engine.c_str());
  printf("positions: %zu random legal positions of%s in turn (seed %llu, %llu drawn): no castling or en passant,\n"
         "  the side not to move not in check, the side to move winning by the total bases in at least %d moves\n",
         roots.size(), names.c_str(), (unsigned long long)seed, (unsigned long long)drawn, min_distance);
  printf("play-out: both table families against the engine without tables at \"go depth %d\"\n", opponent_depth);
  printf("solve: \"go movetime %d\" without tables (none), with the triple bases (triple) and with both (both);\n"
         "  ms to the first winning score, * none came (ms to \"bestmove\")\n\n", movetime);

  Engine none = {"none"}, triple = {"triple"}, both = {"both"}, opponent = {"opponent"};
  Setup(&none, engine, dir, NO_TABLES);
  Setup(&triple, engine, dir, TRIPLE);
  Setup(&both, engine, dir, TOTAL | TRIPLE);
  Setup(&opponent, engine, dir, NO_TABLES);
  Engine *solvers[3] = {&none, &triple, &both};

  printf("%3s %-6s %3s %6s %6s %5s | %11s %4s | %11s %4s | %9s | %s\n", "#", "ending", "D", "moves", "budget", "mated",
         "none ms", "mate", "triple ms", "mate", "both ms", "FEN");
  int within = 0, strictly = 0, faults = 0, notes = 0, moves = 0, distances = 0, searched = 0;
  std::vector<double> times[3], keeps[3];
  int solved[3] = {0, 0, 0}, kept[3] = {0, 0, 0};
  for (size_t i = 0; i < roots.size(); i++) {
    const Root &root = roots[i];
    const Game g = PlayOut(&both, &opponent, root, opponent_depth);
    Solve s[3];
    for (size_t j = 0; j < 3; j++) {  // the order turns from root to root: the machine's load drifts
      const size_t k = (i + j) % 3;
      s[k] = SolveRoot(solvers[k], root, movetime);
    }
    const bool ok = g.mated && g.fault.empty();
    within += ok;
    strictly += ok && g.moves <= root.distance;
    moves += g.moves;
    distances += root.distance;
    searched += g.searched;
    printf("%3zu %-6s %3d %6d %6d %5s | %s | %s | %s | %s\n", i + 1, root.ending.c_str(), root.distance, g.moves,
           g.budget, ok ? "yes" : "no", Figures(s[0], true).c_str(), Figures(s[1], true).c_str(),
           Figures(s[2], false).c_str(), root.fen.c_str());
    for (const std::string &fault : {g.fault, s[0].fault, s[1].fault, s[2].fault})
      if (!fault.empty()) printf("    fault: %s\n", fault.c_str()), faults++;
    for (int k = 0; k < 3; k++)
      if (!s[k].note.empty()) printf("    note, %s: %s\n", solvers[k]->label, s[k].note.c_str()), notes++;
    for (int k = 0; k < 3; k++) {
      times[k].push_back(s[k].ms);
      solved[k] += s[k].solved;
      if (s[k].keeps_ms >= 0) keeps[k].push_back(s[k].keeps_ms), kept[k]++;
    }
    fflush(stdout);
  }
  for (Engine *e : {&none, &triple, &both, &opponent}) Quit(e);

  const size_t n = roots.size();
  printf("\nplay-out: %d of %zu mated within the table distance, %d of them within the root's distance itself (the\n"
         "  others took a capture or promotion that keeps the win but mates later); the tables played %d moves (the\n"
         "  root distances add up to %d), %d of them by a search\n",
         within, n, strictly, moves, distances, searched);
  printf("solve, ms (unsolved roots count with their time to \"bestmove\"):\n");
  printf("  %-7s %8s %11s %11s | %-36s\n", "", "solved", "median", "mean", "every best move keeps the win from: median, mean");
  const char *labels[3] = {"none", "triple", "both"};
  for (int k = 0; k < 3; k++)
    printf("  %-7s %4d/%-3zu %11.1f %11.1f | %11.1f %11.1f (%d of %zu end keeping it)\n", labels[k], solved[k], n,
           Median(times[k]), Mean(times[k]), Median(keeps[k]), Mean(keeps[k]), kept[k], n);
  printf("ratios (median, mean): none/triple %.2f, %.2f; none/both %.0f, %.0f; triple/both %.0f, %.0f\n",
         Median(times[0]) / Median(times[1]), Mean(times[0]) / Mean(times[1]), Median(times[0]) / Median(times[2]),
         Mean(times[0]) / Mean(times[2]), Median(times[1]) / Median(times[2]), Mean(times[1]) / Mean(times[2]));
  printf("%.0f s in all, %d faults, %d searches claimed a mate faster than the tables'\n", (NowMs() - start) / 1000,
         faults, notes);
  return faults ? 1 : 0;
}
