// TPictureCache: recently decoded pictures of one clip, by frame number, within a memory budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

struct AVFrame;

namespace korvane {

// Keeps references to the decoder's own pictures (no copies), so that stepping back through a
// group of pictures costs a conversion instead of decoding the group again. Each entry knows up
// to which frame it stays on screen once the picture after it has been decoded: frame n hits
// only when the cache can tell which picture frame n shows. The least recently used pictures
// go first when the budget is passed. Owned by the clip's decoder; user-interface thread only.
class TPictureCache {
public:
  static constexpr int64_t Unknown = INT64_MIN;
  // About 34 pictures at 1280x720 in 4:2:0, close to three groups of 12; 15 at 1920x1080.
  static constexpr size_t DefaultBudget = size_t{48} << 20;

  explicit TPictureCache(size_t budgetBytes = DefaultBudget) : Budget(budgetBytes) {}
  ~TPictureCache() { Clear(); }
  TPictureCache(const TPictureCache&) = delete;
  TPictureCache& operator=(const TPictureCache&) = delete;

  // Keeps a reference to picture as frame index. A picture already held for index is kept when this
  // one is timed earlier, and replaced otherwise: of two pictures due at one frame (closer together
  // than a frame) the later is the one shown there, and of two timed alike the one decoded later
  // (the same picture decoded again keeps the frames it is known to be shown up to).
  void Insert(int64_t index, const AVFrame* picture);
  // Records that the picture of frame index is shown up to frame last (the next picture is last + 1).
  void ShownUntil(int64_t index, int64_t last);
  // The picture frame n shows, or null when the cache cannot tell. A picture kept for n itself is
  // that picture, unless untilKnown: then only once the picture after it was seen (timed pictures
  // may come closer than a frame, and the later one due at n is the one shown).
  const AVFrame* Find(int64_t n, bool untilKnown = false);
  void Clear();

  size_t Bytes() const { return HeldBytes; }
  size_t Count() const { return Entries.size(); }

private:
  struct TEntry {
    AVFrame* Picture = nullptr;
    int64_t Last = Unknown;  // last frame that shows this picture, once known
    int64_t Time = Unknown;  // the picture's own timestamp
    size_t Bytes = 0;
    uint64_t Used = 0;
  };

  void EvictOver(size_t limit);

  std::map<int64_t, TEntry> Entries;
  size_t Budget;
  size_t HeldBytes = 0;
  uint64_t Clock = 0;
};

} // namespace korvane
