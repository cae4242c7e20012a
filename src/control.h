// Search control: the limits of the running search and the flags that start, pause and end it.
// Times are microseconds; TIME_NO_LIMIT stands for "no limit" in every time field.
#pragma once
#include <atomic>
#include "bits.h"

#define TIME_NO_LIMIT 0x7ffffffffffffffLL
#define DEPTH_NO_LIMIT 255
#define SEARCH_MOVES_SIZE 256  // listed root moves, the 0 terminator included

extern std::atomic<uint8> STOP;         // the search must end ("stop", time, a limit)
extern std::atomic<uint8> DO_PONDER;    // "go ponder" and no "ponderhit" yet
extern std::atomic<uint8> DO_INFINITE;  // "go infinite": "bestmove" only after "stop"
extern std::atomic<uint8> PONDER_HIT;   // "ponderhit" came during this search
extern std::atomic<uint8> NEW_PONDERHIT;         // "ponderhit" came and the soft time checks have not seen it

extern int DEPTH;                // depth limit in plies
extern uint64 NODE_LIMIT;        // "go nodes": stop after about this many nodes (0: none)
extern int MATE_LIMIT;           // "go mate": stop at a mate in this many moves or fewer (0: none)
extern std::atomic<sint64> ABSOLUTE_TIME;     // hard limit: elapsed time after which the search is halted
extern sint64 DESIRED_TIME;      // target time for this move
extern sint64 EASY_TIME, BATTLE_TIME, ORDINARY_TIME;  // soft limits after an iteration
extern sint64 INCREMENT;         // the side to move's increment
extern std::atomic<sint64> LAST_MESSAGE;      // elapsed time of the last status line

// Memory of the alternative time rule across the searches of one time-control period.
extern int moves_in_control, old_mtg;
extern sint64 total_white_time, total_black_time;
extern float time_factor;      // how far ahead of schedule the side is
extern uint8 INCREASED_DEPTH;  // one extra iteration was already granted

extern uint8 ANALYSING;  // no clock for the side to move
extern uint8 DO_SEARCH_MOVES;
extern uint32 SEARCH_MOVES[SEARCH_MOVES_SIZE];  // "searchmoves" list, ended by 0

extern uint8 NEW_GAME;      // a new game was announced since the last search
extern int SINCE_NEW_GAME;  // searches since the new game (0 for the first)

extern uint64 START_CLOCK;  // wall clock at search start
extern sint64 INIT_CLOCK;   // processor clock at search start

