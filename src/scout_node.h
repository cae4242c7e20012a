// Shared steps of the zero-window nodes above the quiescence search (low-depth, cut, all and
// exclude nodes): the table probe with its per-node trust rules, the choice of child routine by
// remaining depth, and the small tests their move loops share. Included by those nodes only.
#pragma once
#include "arrays.h"
#include "null_move.h"
#include "quorvel.h"

// Which table entries a node trusts (see ProbeScout).
enum {
  PROBE_LOW, PROBE_LOW_CHECK, PROBE_CUT, PROBE_CUT_CHECK,
  PROBE_ALL, PROBE_ALL_CHECK, PROBE_EXCLUDE, PROBE_EXCLUDE_CHECK
};

// Looks the key up. True when the node is answered (*value); otherwise *trans_move is the move of
// the deepest lower bound that has one (0 if none). Nodes expecting to fail high ignore lower
// bounds of all nodes, nodes expecting to fail low ignore upper bounds of cut nodes; without
// null-move material a lower bound without move (possibly a null-move result) is not trusted. The
// low-depth nodes do not refresh the age; their plain variant hands the cut-off move to the next
// ply's mailbox (the caller of an internal search reads it there).
template <bool White, int Kind>
inline bool ProbeScout(typePOS *POSITION, uint64 key, int VALUE, int depth, int *value, uint32 *trans_move) {
  constexpr bool check = Kind == PROBE_LOW_CHECK || Kind == PROBE_CUT_CHECK || Kind == PROBE_ALL_CHECK ||
                         Kind == PROBE_EXCLUDE_CHECK;
  constexpr bool exclude = Kind == PROBE_EXCLUDE || Kind == PROBE_EXCLUDE_CHECK;
  constexpr bool low = Kind == PROBE_LOW || Kind == PROBE_LOW_CHECK;
  constexpr bool piece_or_move = Kind == PROBE_CUT || Kind == PROBE_ALL || Kind == PROBE_EXCLUDE;
  constexpr bool skip_all_lower = Kind == PROBE_CUT || Kind == PROBE_CUT_CHECK;
  constexpr bool skip_cut_upper = Kind == PROBE_ALL || Kind == PROBE_ALL_CHECK;
  const bool pieces = SearchSide<White>::HasNullMaterial(POSITION->DYN);
  const uint32 tag = (uint32)(key >> 32);
  typeHash *H = HashBucket(key);
  int deepest = 0;
  *trans_move = 0;
  for (int i = 0; i < 4; i++, H++) {
    if (H->hash != tag) continue;
    if (!exclude && (H->flags & HASH_FLAG_NO_MOVE)) {
      *value = check ? POSITION->height - VALUE_MATE : 0;
      return true;
    }
    if (H->DepthLower && H->DepthLower >= depth && H->ValueLower >= VALUE &&
        !(skip_all_lower && (H->flags & HASH_FLAG_ALL)) && (!piece_or_move || pieces || H->move)) {
      if (!low) H->age = (uint8)AGE;
      if (Kind == PROBE_LOW) (POSITION->DYN + 1)->move = H->move;
      *value = H->ValueLower;
      return true;
    }
    if (H->DepthUpper && H->DepthUpper >= depth && H->ValueUpper < VALUE &&
        !(skip_cut_upper && (H->flags & HASH_FLAG_CUT))) {
      if (!low) H->age = (uint8)AGE;
      *value = H->ValueUpper;
      return true;
    }
    if (H->move && H->DepthLower > deepest) {
      deepest = H->DepthLower;
      *trans_move = H->move;
    }
  }
  return false;
}

// Key under which an exclusion search of MOVE stores its results: the position's key with the
// opponent's king on MOVE's destination and the own king on its origin, so that a result about
// "every move but MOVE" never meets the results for the position itself.
template <bool White> inline uint64 ExclusionKey(typePOS *POSITION, uint32 MOVE) {
  using S = Side<White>;
  return POSITION->DYN->HASH ^ ZOBRIST[S::OppKing][MOVE_TO(MOVE)] ^ ZOBRIST[S::King][MOVE_FROM(MOVE)];
}

// Node types of the scout children beyond the low-depth range.
enum { SCOUT_CUT, SCOUT_ALL };

// Zero-window search of the position the side to move just left by a move (the opponent to move),
// negated back to the mover's view: quiescence below depth 2, low-depth up to 9, else a cut or all
// node.
template <bool White, int Type> inline int ChildScout(typePOS *POSITION, int VALUE, int depth) {
  if (depth < 2) return -(White ? QsearchBlack : QsearchWhite)(POSITION, 1 - VALUE, 0);
  if (depth <= 9) return -(White ? LowDepthBlack : LowDepthWhite)(POSITION, 1 - VALUE, depth);
  if (Type == SCOUT_CUT) return -(White ? CutNodeBlack : CutNodeWhite)(POSITION, 1 - VALUE, depth);
  return -(White ? AllNodeBlack : AllNodeWhite)(POSITION, 1 - VALUE, depth);
}
// The same for the side to move itself (null-move verification, internal deepening).
template <bool White, int Type> inline int SelfScout(typePOS *POSITION, int VALUE, int depth) {
  if (depth < 2) return (White ? QsearchWhite : QsearchBlack)(POSITION, VALUE, 0);
  if (depth <= 9) return (White ? LowDepthWhite : LowDepthBlack)(POSITION, VALUE, depth);
  if (Type == SCOUT_CUT) return (White ? CutNodeWhite : CutNodeBlack)(POSITION, VALUE, depth);
  return (White ? AllNodeWhite : AllNodeBlack)(POSITION, VALUE, depth);
}
// Child that is in check: low-depth in-check node up to depth 9, else a cut or all node in check.
template <bool White, int Type> inline int ChildScoutCheck(typePOS *POSITION, int VALUE, int depth) {
  if (depth <= 9) return -(White ? LowDepthBlackCheck : LowDepthWhiteCheck)(POSITION, 1 - VALUE, depth);
  if (Type == SCOUT_CUT) return -(White ? CutNodeBlackCheck : CutNodeWhiteCheck)(POSITION, 1 - VALUE, depth);
  return -(White ? AllNodeBlackCheck : AllNodeWhiteCheck)(POSITION, 1 - VALUE, depth);
}

// Depth-scaled margin k << (depth - 6), halving further below depth 6 instead of shifting by a
// negative count (exclusion searches from the root may be that shallow).
static inline int DepthMargin(int k, int depth) {
  if (depth >= 6) return k << (depth > 25 ? 19 : depth - 6);  // only used up to depth 19
  return 6 - depth > 30 ? 0 : k >> (6 - depth);
}

// History updates weigh by depth in 256ths; beyond 255 half-plies (or below 0) they would leave
// the entry's range.
static inline int HistoryDepth(int depth) { return depth < 0 ? 0 : depth > 255 ? 255 : depth; }

// The side's pawn has just moved to a square beyond the given rank boundary (a White square above
// it, a Black square below its mirror) and no enemy pawn can stop it any more.
template <bool White> inline bool PassedPawnPush(typePOS *POSITION, int to, int white_above) {
  using S = Side<White>;
  if (POSITION->sq[to] != S::Pawn) return false;
  if (White ? to <= white_above : to >= 63 - white_above) return false;
  return !((White ? PassedPawnW[to] : PassedPawnB[to]) & POSITION->bitboard[S::OppPawn]);
}

// The quiet move's recorded positional gain for the side's thread.
static inline int PositionalGain(typePOS *POSITION, uint32 move) {
  return MAX_POSITIONAL_GAIN[POSITION->cpu][POSITION->sq[MOVE_FROM(move)]][move & 07777];
}

// Side owns more than king and pawns.
template <bool White> inline bool HasPieces(typePOS *POSITION) {
  using S = Side<White>;
  return (POSITION->bitboard[S::Occ] & ~(POSITION->bitboard[S::King] | POSITION->bitboard[S::Pawn])) != 0;
}

// Null move: the side passes; the answer is searched at nd by the given child routine. Returns the
// null move's value from the side's view; the caller tests stop.
template <bool White, int Type> inline int NullMoveScout(typePOS *POSITION, int VALUE, int nd) {
  MakeNull(POSITION);
  int v = ChildScout<White, Type>(POSITION, VALUE, nd);
  UndoNull(POSITION);
  return v;
}

// Reduced depth of the null move: 8 half-plies, one more for each full 32 of static surplus up to
// 96.
static inline int NullDepth(int depth, int surplus) { return depth - 8 - ((surplus < 96 ? surplus : 96) >> 5); }

// The moves of a node in check: the hash move on its own (the caller has passed it through the
// legality test), then every evasion in the evasion order, the hash move removed from them.
struct typeEvasions {
  typeMoveList LIST[MAX_MOVES];
  typeMoveList *next;  // null until the evasions are generated
  uint32 trans_move;
  uint8 hash_done, order;  // EVASION_ORDER_NODE or EVASION_ORDER_LOW_DEPTH
};
static inline void StartEvasions(typeEvasions *E, uint32 trans_move, int order) {
  E->next = nullptr;
  E->trans_move = trans_move;
  E->hash_done = 0;
  E->order = (uint8)order;
}
template <bool White> inline uint32 NextEvasion(typePOS *POSITION, typeEvasions *E) {
  if (!E->hash_done) {
    E->hash_done = 1;
    if (E->trans_move) return E->trans_move;
  }
  if (!E->next) {
    typeMoveList *end = SearchSide<White>::Evasions(POSITION, E->LIST, ~0ULL);
    OrderEvasions(POSITION, E->LIST, end, E->trans_move, E->order);
    E->next = E->LIST;
  }
  uint32 w = E->next->move;
  if (w) E->next++;
  return w;
}
