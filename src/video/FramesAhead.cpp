// TFramesAhead: the worker's loop and the hand-over of ready frames.
#include "video/FramesAhead.h"

#include "video/ClipSource.h"

#include <utility>

namespace korvane {

TFramesAhead::TFramesAhead() : Worker([this] { Work(); }) {}

TFramesAhead::~TFramesAhead() {
  {
    std::lock_guard<std::mutex> guard(Lock);
    Quit = true;
  }
  Wake.notify_all();
  Worker.join();
}

bool TFramesAhead::Take(const std::string& path, int32_t n, int boxWidth, int boxHeight, TRgbPicture& picture) {
  bool taken = false;
  {
    std::lock_guard<std::mutex> guard(Lock);
    const bool sameRequest = path == Path && boxWidth == BoxWidth && boxHeight == BoxHeight;
    if (sameRequest) {
      while (!Ready.empty() && Ready.front().Frame < n) Ready.pop_front();
      if (!Ready.empty() && Ready.front().Frame == n) {
        std::swap(picture, Ready.front().Picture);
        Ready.pop_front();
        taken = true;
      }
    }
    // Another clip or box, a step back, a worker behind n, or one that rested on a frame it could
    // not have: start over, from n when it is still to be shown. A worker busy with n itself is
    // left to finish it: playback asks for n again until it is ready or its time has passed.
    const bool resting = Next < 0 && Ready.empty();
    if (!sameRequest || n < LastAsked || resting || (Next >= 0 && Next < n) || (taken && Next <= n))
      StartOver(path, taken ? n + 1 : n, boxWidth, boxHeight);
    LastAsked = n;
  }
  Wake.notify_one();
  return taken;
}

bool TFramesAhead::Has(int32_t n) {
  std::lock_guard<std::mutex> guard(Lock);
  for (const TReady& ready : Ready)
    if (ready.Frame == n) return true;
  return false;
}

void TFramesAhead::Pause() {
  std::lock_guard<std::mutex> guard(Lock);
  Ready.clear();
  Next = -1;
  ++Generation;
  LastAsked = -2;
}

void TFramesAhead::StartOver(const std::string& path, int32_t first, int boxWidth, int boxHeight) {
  Path = path;
  BoxWidth = boxWidth;
  BoxHeight = boxHeight;
  Next = first;
  Ready.clear();
  ++Generation;
}

void TFramesAhead::Work() {
  TClipSource source;  // its own opening: the editor's source stays on the user-interface thread
  std::unique_lock<std::mutex> lock(Lock);
  for (;;) {
    Wake.wait(lock, [this] { return Quit || (Next >= 0 && Ready.size() < Depth); });
    if (Quit) return;
    const std::string path = Path;
    const int32_t n = Next;
    const int boxWidth = BoxWidth, boxHeight = BoxHeight;
    const uint64_t generation = Generation;
    lock.unlock();
    TRgbPicture picture;
    source.Open(path);  // changes nothing when it is already open
    if (source.Status() == 0 && n < source.EndFrame()) source.GetFrame(n, picture, boxWidth, boxHeight);
    lock.lock();
    if (generation != Generation) continue;  // asked for something else meanwhile
    if (picture.Empty()) {
      Next = -1;  // the clip's end, or a frame that cannot be had: playback decodes it itself
      continue;
    }
    Ready.push_back({n, std::move(picture)});
    Next = n + 1;
  }
}

} // namespace korvane
