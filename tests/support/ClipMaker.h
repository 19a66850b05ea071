// Fixture clips for the video tests and benchmarks: every frame shows its own number in big blocks.
#pragma once

#include "video/RgbPicture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::clips {

struct TClipPlan {
  std::string Codec = "mjpeg";  // FFmpeg encoder name
  int Width = 96;
  int Height = 64;
  int RateNum = 25;
  int RateDen = 1;
  int Frames = 40;
  int Gop = 12;                // a keyframe every Gop frames
  int BFrames = 0;
  std::string PixelFormat;      // the encoder's first format when empty
  int FirstPts = 0;            // timestamp of frame 0, in frames
  bool Textured = false;       // moving detail and grain over the whole picture, as in footage
  bool ColourGrain = false;    // with Textured: grain of its own on each channel, so that colour has detail too
  std::vector<int> Skipped;    // frame numbers left out (AVI then holds empty "drop" chunks)
  // When given, a clip of varying rate: picture n (painted n) at Times90k[n] ninety-thousandths of
  // a second, in a time base of 1/90000 (Frames and FirstPts then unused). RateNum / RateDen is
  // still the rate the clip declares.
  std::vector<int64_t> Times90k;
  // When given, a sound stream of 16-bit PCM beside the pictures: interleaved frames of
  // SoundChannels channels at SoundRate, the first at SoundStart / SoundRate seconds of the file's
  // time; from frame SoundGapAt on (when above 0) every frame is SoundGap frames later still.
  std::vector<int16_t> Sound;
  int SoundRate = 44100;
  int SoundChannels = 2;
  int64_t SoundStart = 0;
  int64_t SoundGapAt = 0;
  int64_t SoundGap = 0;
};

// Encodes the clip into path, the container chosen by the extension. Returns "" or what failed.
std::string WriteClip(const std::string& path, const TClipPlan& plan);

// Paints frame n: a 4 x 4 grid, red top left and blue bottom right for orientation and channel
// order, the other 14 cells white or black for the bits of n.
void PaintFrame(uint8_t* rgb, int stride, int width, int height, int n, bool textured, bool colourGrain = false);

// The number painted in picture, or -1 when it shows no such frame (or one upside down).
int ReadFrameNumber(const TRgbPicture& picture);

// The numbers painted in a clip's pictures as FFmpeg's own decode gives them from the file's
// start, in display order (empty packets skipped, the decoder drained at the end): the k-th
// picture a player shows. Empty when the clip cannot be read.
std::vector<int> NumbersInDisplayOrder(const std::string& path);

// A picture as the file stores it: its painted number and its display time, pts x num / den seconds.
struct TStoredPicture {
  int Number = -1;
  int64_t Pts = 0;
  int TimeNum = 1, TimeDen = 1;
};
// The clip's pictures in display order with their stored times; empty when it cannot be read.
std::vector<TStoredPicture> StoredPictures(const std::string& path);

// The clip's pictures in display order as FFmpeg's own decode and scaler give them: each converted
// to RGB at width x height (the clip's size when 0) by swscale with these flags, and with the
// range and matrix the frame declares. Empty when the clip cannot be read.
std::vector<TRgbPicture> PicturesInDisplayOrder(const std::string& path, int width, int height, int swsFlags);

// Overwrites the 32-bit field at offset within the stream header ("strh") of the first stream
// of an AVI file held in bytes. Returns false when there is no such header.
bool PatchStreamHeader(std::string& bytes, size_t offset, uint32_t value);

} // namespace korvane::clips
