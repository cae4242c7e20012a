// Shared steps of the zero-window nodes above the quiescence search (low-depth, cut, all and
// exclude nodes): the node opening with the table probe and its per-node trust rules, the null
// move, the picker set-up, the choice of child routine by remaining depth, the small tests their
// move loops share, and the in-check all node that exclusion nodes in check use as well. Included
// by those nodes only.
#pragma once
#include "arrays.h"
#include "null_move.h"
#include "quorvel.h"

// Kinds of zero-window node: they decide which table entries a node trusts (see ProbeScout) and
// the details of the shared steps below.
enum {
  KIND_LOW, KIND_LOW_CHECK, KIND_CUT, KIND_CUT_CHECK,
  KIND_ALL, KIND_ALL_CHECK, KIND_EXCLUDE, KIND_EXCLUDE_CHECK
};
constexpr bool KindInCheck(int Kind) {
  return Kind == KIND_LOW_CHECK || Kind == KIND_CUT_CHECK || Kind == KIND_ALL_CHECK || Kind == KIND_EXCLUDE_CHECK;
}
constexpr bool KindExclude(int Kind) { return Kind == KIND_EXCLUDE || Kind == KIND_EXCLUDE_CHECK; }

// Looks the key up. True when the node is answered (*value); otherwise *trans_move is the move of
// the deepest lower bound that has one (0 if none). Nodes expecting to fail high ignore lower
// bounds of all nodes, nodes expecting to fail low ignore upper bounds of cut nodes; without
// null-move material a lower bound without move (possibly a null-move result) is not trusted. The
// low-depth nodes do not refresh the age; their plain variant hands the cut-off move to the next
// ply's mailbox (the caller of an internal search reads it there).
template <bool White, int Kind>
inline bool ProbeScout(typePOS *POSITION, uint64 key, int VALUE, int depth, int *value, uint32 *trans_move) {
  constexpr bool check = KindInCheck(Kind);
  constexpr bool exclude = KindExclude(Kind);
  constexpr bool low = Kind == KIND_LOW || Kind == KIND_LOW_CHECK;
  constexpr bool piece_or_move = Kind == KIND_CUT || Kind == KIND_ALL || Kind == KIND_EXCLUDE;
  constexpr bool skip_all_lower = Kind == KIND_CUT || Kind == KIND_CUT_CHECK;
  constexpr bool skip_cut_upper = Kind == KIND_ALL || Kind == KIND_ALL_CHECK;
  const bool pieces = SearchSide<White>::HasNullMaterial(POSITION->DYN);
  const uint32 tag = (uint32)(key >> 32);
  typeHash *H = HashBucket(key);
  int deepest = 0;
  *trans_move = 0;
  for (int i = 0; i < 4; i++, H++) {
    typeHash e;
    if (!LoadHashIfTag(H, tag, &e, POSITION->height)) continue;
    if (!exclude && (e.flags & HASH_FLAG_NO_MOVE)) {
      *value = check ? POSITION->height - VALUE_MATE : 0;
      return true;
    }
    if (e.DepthLower && e.DepthLower >= depth && e.ValueLower >= VALUE &&
        !(skip_all_lower && (e.flags & HASH_FLAG_ALL)) && (!piece_or_move || pieces || e.move)) {
      if (!low) TouchHashAge(H, (uint8)AGE);
      if (Kind == KIND_LOW) (POSITION->DYN + 1)->move = e.move;
      *value = e.ValueLower;
      return true;
    }
    if (e.DepthUpper && e.DepthUpper >= depth && e.ValueUpper < VALUE &&
        !(skip_cut_upper && (e.flags & HASH_FLAG_CUT))) {
      if (!low) TouchHashAge(H, (uint8)AGE);
      *value = e.ValueUpper;
      return true;
    }
    if (e.move && e.DepthLower > deepest) {
      deepest = e.DepthLower;
      *trans_move = e.move;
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

// Opening steps of cut, all and exclusion nodes: the range edge, the next ply's mailbox cleared,
// the entry tests, the table probe under *key (the exclusion key of MOVE in exclusion nodes), and
// the table move handed to the next ply's mailbox. The in-check kinds then keep the table move
// only if it is legal here. True when the node is answered (*value).
template <bool White, int Kind>
inline bool OpenScoutNode(typePOS *POSITION, int VALUE, int depth, uint32 MOVE, uint64 *key, int *value,
                          uint32 *trans_move) {
  typeDYNAMIC *D = POSITION->DYN;
  if (ZeroWindowOutside(VALUE, value)) return true;
  (D + 1)->move = 0;
  if (EntryTests(POSITION, value)) return true;
  *key = KindExclude(Kind) ? ExclusionKey<White>(POSITION, MOVE) : D->HASH;
  if (ProbeScout<White, Kind>(POSITION, *key, VALUE, depth, value, trans_move)) return true;
  (D + 1)->move = (uint16)*trans_move;
  if (KindInCheck(Kind) && *trans_move && !SearchSide<White>::OK(POSITION, *trans_move)) *trans_move = 0;
  return false;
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

// Null-move try of a node without check whose static value is at or above the bound, given the
// side has null-move material: the answer is searched at nd by all nodes for low-depth and cut
// nodes, by cut nodes for all and exclusion nodes. A fail high is confirmed by the position
// itself with the null move forbidden (zugzwang) at nd - 2: by a node of the other scout type, in
// exclusion nodes by the exclusion search itself and only when that is deeper than 7. A confirmed
// cut-off is stored when the table has no move here. True when the node is answered (*value, 0
// when stopped).
template <bool White, int Kind>
inline bool NullMoveCutoff(typePOS *POSITION, int VALUE, int depth, int nd, uint64 key, uint32 trans_move,
                           uint32 MOVE, int *value) {
  static_assert(!KindInCheck(Kind), "no null move in check");
  constexpr int answer = Kind == KIND_LOW || Kind == KIND_CUT ? SCOUT_ALL : SCOUT_CUT;
  constexpr int own = answer == SCOUT_ALL ? SCOUT_CUT : SCOUT_ALL;
  typeDYNAMIC *D = POSITION->DYN;
  if (!SearchSide<White>::HasNullMaterial(D)) return false;
  int v = NullMoveScout<White, answer>(POSITION, VALUE, nd);
  if (Stopped(POSITION)) return *value = 0, true;
  if (v >= VALUE && VERIFY_NULL && (!KindExclude(Kind) || nd - 2 > 7)) {
    uint8 flags = D->flags;
    D->flags &= ~(MAT_WHITE_PIECES | MAT_BLACK_PIECES);
    if (KindExclude(Kind))
      v = (White ? ExcludeWhite : ExcludeBlack)(POSITION, VALUE, nd - 2, MOVE);
    else
      v = SelfScout<White, own>(POSITION, VALUE, nd - 2);
    D->flags = flags;
    if (Stopped(POSITION)) return *value = 0, true;
  }
  if (v < VALUE) return false;
  if (!trans_move) {
    if (Kind == KIND_ALL)
      HashLowerALLNew(key, 0, depth, v, POSITION->height);
    else
      HashLowerNew(key, 0, depth, v, 0, POSITION->height);
  }
  *value = v;
  return true;
}

// Picker of a node without check: the full sequence from the hash move, every enemy piece a
// capture target, MOVE (exclusion nodes; 0 otherwise) noted as left out.
template <bool White>
inline void StartPicker(typePOS *POSITION, typeNEXT *NextMove, uint32 trans_move, uint32 MOVE) {
  NextMove->trans_move = trans_move;
  NextMove->exclude = MOVE;
  NextMove->TARGET = SearchSide<White>::EnemyPieces(POSITION);
  NextMove->phase = TRANS;
  NextMove->move = 0;
  NextMove->bc = 0;
  NextMove->mask = 0;
}
// Cut, all and exclusion nodes up to depth 19 whose static value lies at least 48 * depth -
// margin below the bound (gap) take the narrow sequence, and from 48 * depth - 96 below no
// longer capture pawns. Returns the move count the node starts from: 1 when narrowed, 0 if not.
template <bool White> inline int NarrowPicker(typePOS *POSITION, typeNEXT *NextMove, int gap, int depth, int margin) {
  if (depth > 19 || gap < 48 * depth - margin) return 0;
  NextMove->phase = TRANS2;
  if (gap >= 48 * depth - 96) NextMove->TARGET &= ~POSITION->bitboard[SearchSide<White>::OppPawn];
  return 1;
}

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

// An all node in check, also serving exclusion nodes in check (MOVE left out; 0 otherwise):
// every evasion is searched by cut-node children, the later ones first at reduced depth, with
// Lazy as the lazy-evaluation margin. Only the store of a fail high differs between the two.
template <bool White, int Kind, int Lazy> inline int AllNodeInCheck(typePOS *POSITION, int VALUE, int depth, uint32 MOVE) {
  static_assert(Kind == KIND_ALL_CHECK || Kind == KIND_EXCLUDE_CHECK, "all-node sequence in check");
  typeEvasions E;
  uint64 key;
  uint32 trans_move, move;
  int v;
  MOVE &= MOVE_CODE_MASK;
  if (OpenScoutNode<White, Kind>(POSITION, VALUE, depth, MOVE, &key, &v, &trans_move)) return v;

  StartEvasions(&E, trans_move, EVASION_ORDER_NODE);
  const int e = EXTEND_IN_CHECK ? 1 : 0;
  const int stored_depth = depth < 1 ? 1 : depth;
  int best = POSITION->height - VALUE_MATE;
  int cnt = 0;
  while ((move = NextEvasion<White>(POSITION, &E))) {
    move &= MOVE_CODE_MASK;
    if (KindExclude(Kind) && move == MOVE) continue;
    if (ReversesOwnMove(POSITION, move, VALUE)) {
      cnt++;
      if (best < 0) best = 0;
      continue;
    }
    if (!MakeLegal<White>(POSITION, move, VALUE - Lazy, VALUE + Lazy)) continue;
    if (POSITION->DYN->exact)
      v = -POSITION->DYN->Value;
    else if (GaveCheck<White>(POSITION))
      v = ChildScoutCheck<White, SCOUT_CUT>(POSITION, VALUE, depth - 1);
    else {
      v = VALUE;
      if (cnt) v = ChildScout<White, SCOUT_CUT>(POSITION, VALUE, depth - 2 + e - (cnt < 2 ? cnt : 2));
      if (v >= VALUE) v = ChildScout<White, SCOUT_CUT>(POSITION, VALUE, depth - 2 + e);
    }
    SearchSide<White>::Undo(POSITION, move);
    if (Stopped(POSITION)) return 0;
    if (v >= VALUE) {
      if (KindExclude(Kind))
        HashLowerNew(key, move, stored_depth, v, 0, POSITION->height);
      else
        HashLowerALLNew(key, move, stored_depth, v, POSITION->height);
      return v;
    }
    if (v > best) best = v;
    cnt++;
  }
  HashUpperNew(key, stored_depth, best, 0, POSITION->height);
  return best;
}
