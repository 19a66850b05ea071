// TClipSource: opens a video clip's first video stream and decodes any of its frames into an RGB picture.
#pragma once

#include "video/RgbPicture.h"

#include <cstdint>
#include <memory>
#include <string>

namespace korvane {

// How the open clip's frames are numbered, for a reader of its coded pictures that must put them
// where the editor shows them (the film export). Timestamps are in the stream's own time base.
struct TClipNumbering {
  int StreamIndex = -1;        // the clip's video stream among the file's streams
  int32_t RateNum = 25;        // frames per second as a fraction: frame n starts at n / rate
  int32_t RateDen = 1;
  // AVI: a picture's frame is its chunk's place, the stream header's start field (FirstFrame)
  // counted in, not a timestamp.
  bool ByChunk = false;
  // AVI with reordered pictures: only chunks that hold data count, and the k-th picture in
  // display order is frame FirstFrame + k.
  bool ReorderedChunks = false;
  int ReorderDepth = 0;        // pictures the decoder holds back before handing one out
  int64_t FirstFrame = 0;      // AVI: the stream header's start field
  int64_t Origin = 0;          // elsewhere: the timestamp of frame 0
};

// The editor's clip source. Any clip FFmpeg reads opens through it (AVI first of all, also MP4,
// MKV, MOV); frames are numbered by their timestamps at the clip's rate, so frame n is the same
// picture whichever frame was fetched before. Single-threaded: used on the user-interface thread.
// The frame at which a picture of timestamp ts (in time base tbNum / tbDen) first shows on the grid
// of frames at rateNum / rateDen a second whose frame 0 lies at origin: the first frame whose time
// is at or after the picture's, as a player showing frame n's time shows the latest picture due by
// then. Half a tick of the time base is allowed for containers that round times to it (Matroska's
// milliseconds).
int64_t FrameOfTimestamp(int64_t ts, int64_t origin, int tbNum, int tbDen, int32_t rateNum, int32_t rateDen);

struct TPictureSize {
  int Width = 0;
  int Height = 0;
  bool operator==(const TPictureSize&) const = default;
};

// The largest size, in whole pixels, at which a picture of width x height pixels, each pixel
// aspectNum / aspectDen as wide as high (0 or less: square), fits in boxWidth x boxHeight without
// changing its shape: one side fills the box, the other is centred by whoever shows it. At least
// 1 x 1 and at most the box (and TRgbPicture::MaxSide); 0 x 0 for an empty picture or box.
TPictureSize FitPicture(int width, int height, int aspectNum, int aspectDen, int boxWidth, int boxHeight);

class TClipSource {
public:
  TClipSource();
  ~TClipSource();
  TClipSource(const TClipSource&) = delete;
  TClipSource& operator=(const TClipSource&) = delete;

  // Opens path. Returns 1 and changes nothing when path equals FileName() (also after a failed
  // open, and for an empty path on a fresh source). Otherwise closes the open clip, sets FileName
  // to path, opens it and returns Status(): 0 on success, a negative error code when the file is
  // not a clip that can be decoded, or when its header claims more frames than the file can
  // hold; a failed open leaves the source closed, prints nothing and says why in ErrorText().
  int32_t Open(const std::string& path);
  // Releases the clip; the source is then as after creation (Status 1, FileName empty).
  void Close();
  // Decodes frame n into picture, resizing it to the clip's size. When frame n cannot be had
  // (no clip open, n outside the clip, before a late stream's first frame, damaged data) the
  // picture is left as it was. Where the clip holds no picture at n (a dropped frame, a
  // placeholder chunk), the latest picture before n is shown. Recently decoded pictures are
  // kept, so stepping back through a group of pictures does not decode it again. Given a box
  // (boxWidth and boxHeight above 0) the picture is scaled, smoothly, to the largest size that fits
  // it at the clip's shape (FitPicture); otherwise it has the clip's own size.
  void GetFrame(int32_t n, TRgbPicture& picture, int boxWidth = 0, int boxHeight = 0);
  // Frames per second of the open clip as the file gives it; 25 when unknown or nothing is open.
  double FrameRate() const;
  // How the open clip's frames are numbered; the defaults when nothing is open.
  TClipNumbering Numbering() const;

  const std::string& FileName() const { return Path; }
  // The first frame number plus the number of frames of the clip's first video stream (in AVI
  // the stream header's start field plus its length).
  int32_t EndFrame() const { return ClipEnd; }
  // 0 exactly while a clip is open; 1 after creation and Close; negative after a failed Open.
  int32_t Status() const { return OpenStatus; }
  // After a failed Open, one sentence for the user naming the file and saying why it cannot be
  // opened; empty after creation, a successful Open and Close.
  const std::string& ErrorText() const { return FailureText; }

private:
  struct TDecoder;
  std::unique_ptr<TDecoder> Decoder;
  std::string Path;
  std::string FailureText;
  int32_t ClipEnd = 0;
  int32_t OpenStatus = 1;
};

} // namespace korvane
