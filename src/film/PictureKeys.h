// TPictureKeys: the display-order key of each coded picture of a stream stored without display times, from its own headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace korvane {

// Reads, from each coded picture's headers, a key that sorts the pictures into display order:
// H.264's picture order count (counted afresh from each IDR picture), and for MPEG-1, MPEG-2 and
// MPEG-4 part 2, whose B-pictures are never references, a key that puts each B-picture before the
// reference picture decoded just before it. AVI stores pictures in decoding order with no display
// times, and the film's other containers need them. Every picture must pass through KeyOf, in
// decoding order. Single-threaded: the film export's worker.
class TPictureKeys {
public:
  // True for the codecs whose keys can be read (codecId is FFmpeg's codec id).
  static bool Supports(int codecId);

  // extradata: the stream's global headers (H.264 parameter sets), or none. reorderDepth: the
  // pictures the stream's decoder holds back.
  TPictureKeys(int codecId, const uint8_t* extradata, size_t extradataSize, int reorderDepth);
  ~TPictureKeys();
  TPictureKeys(const TPictureKeys&) = delete;
  TPictureKeys& operator=(const TPictureKeys&) = delete;

  // The pictures a decoder holds back before handing one out, for TDisplayOrder.
  int Depth() const { return HeldBack; }
  // The key of the next picture in decoding order. data must be followed by FFmpeg's input padding
  // (a packet's data is), since FFmpeg's H.264 parser may read a few bytes beyond the end.
  int64_t KeyOf(const uint8_t* data, size_t size);

private:
  struct TH264;
  int64_t ReferenceOrderKey(bool bPicture);

  int Codec;
  int HeldBack = 1;
  std::unique_ptr<TH264> H264;
  int64_t References = 0;   // reference pictures seen (MPEG)
  int64_t BSinceReference = 0;
};

} // namespace korvane
