// TClipPictures: a clip's coded pictures, read in decoding order, each timed at the moment the editor's frame starts showing it.
#pragma once

#include "model/Numbers.h"
#include "video/ClipSource.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

struct AVCodecParameters;
struct AVPacket;

namespace korvane {

class TDisplayOrder;
class TMpeg4Headers;
class TPictureKeys;

// Hands out the coded pictures of a clip's video stream one at a time, in decoding order, as
// packets to copy, timed in ticks of the film's video stream (TimeIn): pts is the start of the
// frame where the editor starts showing the picture, dts a decoding time, never above pts and
// rising by at least one tick a picture; duration is one frame. Where two pictures fall due in one
// frame (a clip of varying rate) the editor shows the later one there and never the earlier: that
// one goes just before it, as many ticks as pictures still due there, and lasts until it (its
// duration). The pictures are still all copied, as the ones after depend on them. So at
// every moment t the film shows what the editor shows at frame floor(t x rate), but for those
// ticks; where a tick is a frame (an AVI) the earlier picture takes the frame before, or, where
// that frame starts a picture of its own, pushes the later ones on by a frame each until a frame
// without one. Empty chunks (an AVI's dropped frames and encoder delays) and damaged packets,
// which the editor never shows, are left out. Private to the film library (its header names
// FFmpeg types); single-threaded: the film export's worker.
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

  // Times the pictures from here on at rate frames a second, in ticks of tickNum / tickDen seconds
  // (the film stream's own time base); without it, a tick is a frame.
  void TimeIn(TFrameRate rate, int tickNum, int tickDen);

  // The coded pictures' parameters, as a stream to copy them into needs them.
  const AVCodecParameters* Parameters() const;
  // The next picture; false at the end of the clip. Throws TUserError when the file cannot be read.
  bool Next(AVPacket* packet);
  // Whether pictures are decoded before they are shown (dts then runs below pts).
  bool Reordered() const;
  // The time of the first picture shown, in ticks, once Next has given a picture.
  int64_t FirstTime() const { return FirstShownTime; }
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
  int64_t StartOf(int64_t frame) const;
  void Settle();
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
  // Pictures in display order due at the same frame, waiting for the next frame to tell whether
  // the last of them is the one shown there.
  std::vector<int64_t> Run;        // their ids
  int64_t RunFrame = 0;
  std::deque<int64_t> TimeOfRank;  // times of the pictures shown from rank RankFront on
  int64_t RankFront = 0;
  int64_t Settled = 0;             // pictures in display order whose times are known
  int64_t FirstShown = 0;          // the frame of the first picture shown
  int64_t FirstShownTime = 0;
  int64_t LastFrame = INT64_MIN;
  int64_t LastTime = INT64_MIN;
  TFrameRate FilmRate{1, 1};       // a frame lasts Den / Num seconds; a tick TickNum / TickDen
  int TickNum = 1;
  int TickDen = 1;
  int64_t FileBytes = 0;
  bool Ended = false;
  bool OrderUnknown = false;
};

} // namespace korvane
