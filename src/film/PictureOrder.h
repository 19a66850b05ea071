// TDisplayOrder: pictures given in decoding order put into display order, as a decoder hands them out.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace korvane {

// Puts pictures that arrive in decoding order into display order by a key (a picture order count,
// a timestamp), holding back at most `depth` pictures the way a decoder with that reordering delay
// does: once more are held, the one with the smallest key comes out (the earlier one on equal
// keys). Each picture that comes out is told to `released` with its place in display order
// (its rank: 0, 1, 2, ...). Single-threaded: the film export's worker.
class TDisplayOrder {
public:
  using TReleased = std::function<void(int64_t id, int64_t key, int64_t rank)>;
  TDisplayOrder(int depth, TReleased released);

  // Adds the next picture in decoding order; ids are the caller's own.
  void Add(int64_t id, int64_t key);
  // Releases every picture still held, in key order (the end of the stream).
  void Finish();
  // Pictures released so far.
  int64_t Released() const { return NextRank; }
  int Depth() const { return HeldBack; }

private:
  struct THeld {
    int64_t Key;
    int64_t Id;
    int64_t Serial;  // arrival, which decides between equal keys
  };
  void ReleaseSmallest();

  int HeldBack;
  TReleased Out;
  std::vector<THeld> Held;
  int64_t NextRank = 0;
  int64_t Arrivals = 0;
};

} // namespace korvane
