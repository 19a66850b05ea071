// TFramesAhead: the frames playback will show next, decoded on a thread of their own.
#pragma once

#include "video/RgbPicture.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace korvane {

// Decodes frames first, first + 1, ... of a clip on a worker thread, from its own opening of the
// clip, each scaled to a box as TClipSource::GetFrame scales it, and keeps up to Depth of them
// ready. Playback takes each frame from here when it is ready and decodes it itself when not, so a
// tick costs a swap instead of a decode. The pictures are the ones the clip source gives for the
// same frame and box. All members are called from one thread (the user-interface thread).
class TFramesAhead {
public:
  static constexpr size_t Depth = 3;

  TFramesAhead();
  ~TFramesAhead();
  TFramesAhead(const TFramesAhead&) = delete;
  TFramesAhead& operator=(const TFramesAhead&) = delete;

  // Swaps frame n of clip `path` at the box into picture when it is ready, and returns true;
  // otherwise returns false, leaving picture as it was. Either way the worker then decodes the
  // frames from n on (after n when it was taken), starting over when it is behind n, n lies
  // before the last frame asked, or the clip or the box changed; a frame it is decoding now it
  // finishes, so that asking for n again soon may find it.
  bool Take(const std::string& path, int32_t n, int boxWidth, int boxHeight, TRgbPicture& picture);
  // Whether frame n is ready to be taken.
  bool Has(int32_t n);
  // Drops what is ready and lets the worker rest (playback stopped); the clip stays open.
  void Pause();

private:
  struct TReady {
    int32_t Frame = 0;
    TRgbPicture Picture;
  };
  void Work();
  void StartOver(const std::string& path, int32_t first, int boxWidth, int boxHeight);

  std::mutex Lock;
  std::condition_variable Wake;
  // Guarded by Lock: what the worker is to do, and what it made.
  std::string Path;
  int BoxWidth = 0, BoxHeight = 0;
  int32_t Next = -1;        // the next frame to decode; -1 while resting
  uint64_t Generation = 0;  // bumped on every start over, so that a frame decoded for an old request is dropped
  std::deque<TReady> Ready;
  bool Quit = false;
  // User-interface thread only.
  int32_t LastAsked = -2;
  std::thread Worker;
};

} // namespace korvane
