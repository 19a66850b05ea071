// TClipPictures: a clip's coded pictures, read in decoding order, each timed at the frame where the editor shows it.
#pragma once

#include "video/ClipSource.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

struct AVCodecParameters;
struct AVPacket;

namespace korvane {

class TDisplayOrder;
class TMpeg4Headers;
class TPictureKeys;

// Hands out the coded pictures of a clip's video stream one at a time, in decoding order, as
// packets to copy: pts is the frame where the editor shows the picture (its display time in
// frames), dts a decoding time in frames, never above pts and rising by at least one a picture;
// duration is one frame. Empty chunks (an AVI's dropped frames and encoder delays) and damaged
// packets, which the editor never shows, are left out. Private to the film library (its header
// names FFmpeg types); single-threaded: the film export's worker.
class TClipPictures {
public:
  // Opens the clip at path, whose frames numbering says how the editor numbers. displayTimes: the
  // pictures go into a container that stores display times (all but AVI), so an AVI's reordered
  // pictures are put into display order from their headers, and MPEG-4 part 2 pictures packed two
  // to a chunk (Xvid's and DivX's "packed B-frames") are unpacked into a packet each; otherwise
  // they go into an AVI, which wants H.264 and HEVC with start codes. Throws TUserError naming
  // the file when it cannot be read.
  TClipPictures(const std::string& path, const TClipNumbering& numbering, bool displayTimes);
  ~TClipPictures();
  TClipPictures(const TClipPictures&) = delete;
  TClipPictures& operator=(const TClipPictures&) = delete;

  // False when displayTimes asked for the display order of an AVI's reordered pictures and their
  // codec's headers do not tell it; the pictures must not be written then.
  bool DisplayOrderKnown() const { return !OrderUnknown; }

  // The coded pictures' parameters, as a stream to copy them into needs them.
  const AVCodecParameters* Parameters() const;
  // The next picture; false at the end of the clip. Throws TUserError when the file cannot be read.
  bool Next(AVPacket* packet);
  // Whether pictures are decoded before they are shown (dts then runs below pts).
  bool Reordered() const;
  // The frame of the first picture shown, once Next has given a picture.
  int64_t FirstFrame() const { return FirstShown; }
  // Bytes of the clip's file read so far, and in all.
  int64_t BytesRead() const;
  int64_t Bytes() const { return FileBytes; }

private:
  // How a picture's frame is found: by its AVI chunk's place; by its rank in display order after
  // an AVI's start (reordered chunks, in decoding order or by their headers); by its timestamp.
  enum class TTiming { Chunk, ChunkRank, HeaderRank, Timestamp };
  struct TQueued;
  struct TFfmpeg;
  void Pull();
  void TakeReformed();
  void Check(int code) const;
  void Unpack(AVPacket* packet);
  void Add(AVPacket* packet);
  void Released(int64_t id, int64_t key, int64_t rank);
  int64_t FrameOfKey(int64_t key, int64_t rank);
  bool HeadReady() const;

  const std::string Path;
  const TClipNumbering Numbering;
  TTiming Timing = TTiming::Chunk;
  std::unique_ptr<TFfmpeg> Ffmpeg;
  std::unique_ptr<TMpeg4Headers> Mpeg4;  // MPEG-4 part 2 unpacked for a container with display times
  std::unique_ptr<TPictureKeys> Keys;
  std::unique_ptr<TDisplayOrder> Order;
  std::deque<TQueued> Queue;      // pictures read, in decoding order, until they go out
  int64_t QueueFront = 0;         // the id of Queue.front()
  int64_t NextId = 0;
  std::deque<int64_t> FrameOfRank;  // frames of the pictures shown from rank RankFront on
  int64_t RankFront = 0;
  int64_t FirstShown = 0;
  int64_t LastFrame = INT64_MIN;
  int64_t FileBytes = 0;
  bool Ended = false;
  bool OrderUnknown = false;
};

} // namespace korvane
