// TPictureCache over FFmpeg's reference-counted frames.
#include "video/PictureCache.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace korvane {

namespace {

size_t FrameBytes(const AVFrame* frame) {
  size_t total = 0;
  for (const AVBufferRef* buffer : frame->buf)
    if (buffer) total += buffer->size;
  for (int i = 0; i < frame->nb_extended_buf; ++i) total += frame->extended_buf[i]->size;
  return total;
}

} // namespace

void TPictureCache::Insert(int64_t index, const AVFrame* picture) {
  auto found = Entries.find(index);
  int64_t last = Unknown;
  if (found != Entries.end()) {
    found->second.Used = ++Clock;
    if (picture->best_effort_timestamp == AV_NOPTS_VALUE || picture->best_effort_timestamp < found->second.Time) return;
    // Of two pictures timed alike a player shows the one decoded later, as decoding on does here;
    // the same picture decoded again stays on screen as long as before.
    if (picture->best_effort_timestamp == found->second.Time) last = found->second.Last;
    av_frame_free(&found->second.Picture);
    HeldBytes -= found->second.Bytes;
    Entries.erase(found);
  }
  const size_t size = FrameBytes(picture);
  if (size == 0 || size > Budget) return;  // a picture whose memory is not its own cannot be kept
  EvictOver(Budget - size);
  AVFrame* copy = av_frame_clone(picture);
  if (!copy) return;
  Entries[index] = TEntry{.Picture = copy, .Last = last, .Time = picture->best_effort_timestamp, .Bytes = size, .Used = ++Clock};
  HeldBytes += size;
}

void TPictureCache::ShownUntil(int64_t index, int64_t last) {
  auto found = Entries.find(index);
  if (found != Entries.end() && last >= index) found->second.Last = last;
}

const AVFrame* TPictureCache::Find(int64_t n, bool untilKnown) {
  auto after = Entries.upper_bound(n);
  if (after == Entries.begin()) return nullptr;
  TEntry& entry = std::prev(after)->second;
  if ((untilKnown || std::prev(after)->first != n) && (entry.Last == Unknown || entry.Last < n)) return nullptr;
  entry.Used = ++Clock;
  return entry.Picture;
}

void TPictureCache::Clear() {
  for (auto& [index, entry] : Entries) av_frame_free(&entry.Picture);
  Entries.clear();
  HeldBytes = 0;
}

// Drops the least recently used pictures until at most limit bytes are held.
void TPictureCache::EvictOver(size_t limit) {
  while (HeldBytes > limit && !Entries.empty()) {
    auto oldest = Entries.begin();
    for (auto it = Entries.begin(); it != Entries.end(); ++it)
      if (it->second.Used < oldest->second.Used) oldest = it;
    HeldBytes -= oldest->second.Bytes;
    av_frame_free(&oldest->second.Picture);
    Entries.erase(oldest);
  }
}

} // namespace korvane
