// TFilmWriter: the film file itself, the clip's pictures copied and the track encoded beside them, through FFmpeg's muxers.
#pragma once

#include "model/Numbers.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVCodecParameters;
struct AVDictionary;
struct AVPacket;

namespace korvane {

class TSoundEncoder;

// The containers a film is written in, by the file name's ending.
enum class TFilmContainer { Matroska, Mp4, Avi, QuickTime };

// What a film is expected to hold, for MP4 and QuickTime, whose index goes ahead of the pictures
// into room kept for it: a film that outgrows the room is still written whole, its pictures and
// sound moved along the file at the end to make more (a second pass over all of it).
struct TFilmSize {
  int64_t Pictures = 0;
  int64_t SoundFrames = 0;  // sample frames of the track
  int64_t IndexRoom = -1;   // bytes kept for the index; -1 for what the two above need at most
};

// Writes one film file: a video stream of copied pictures at rate frames a second, and a sound
// stream of the engine's 16-bit stereo 44100 Hz samples encoded losslessly (FLAC in Matroska, ALAC
// in MP4, 16-bit PCM in AVI and QuickTime), interleaved by FFmpeg and written through a large
// buffer of its own, the disk's writing started as the file grows. Private to the film library
// (its header names FFmpeg types). Used on the film export's worker; the sound is encoded on
// threads of its own meanwhile. Failures throw TUserError naming `target`, the file the user chose.
class TFilmWriter {
public:
  // Starts the file writeName, its pictures at rate frames a second (Num and Den fit an int, as the
  // box's rates do). reordered: the pictures are decoded before they are shown, which
  // an AVI, keeping no display times, stores as one chunk after another.
  // clipSoundStream: a second sound stream, of the same encoding, follows the track's (the clip's
  // own sound), fed by WriteClipSound.
  TFilmWriter(const std::string& writeName, const std::string& target, TFilmContainer container,
              const AVCodecParameters* video, TFrameRate rate, bool reordered, const TFilmSize& expected = {},
              bool clipSoundStream = false);
  ~TFilmWriter();
  TFilmWriter(const TFilmWriter&) = delete;
  TFilmWriter& operator=(const TFilmWriter&) = delete;

  // Whether the container holds pictures of this codec (FFmpeg's codec id).
  static bool CanHold(TFilmContainer container, int codecId);

  // The video stream's tick, TickNum / TickDen seconds, as the container stores times: a
  // millisecond in Matroska; in MP4 and QuickTime the frame time split as FFmpeg's writer splits it
  // (into 2^k parts, at least 10000 a second: 512 at 25 frames a second, 1001 at 29.97); in an AVI
  // a frame.
  int TickNum() const;
  int TickDen() const;
  // Adds a picture, its pts, dts and duration in ticks; the packet is emptied.
  void WriteVideo(AVPacket* packet);
  // Adds the next bytes of the track (engine samples, any number of bytes: a sample frame may
  // be split between calls), and writes what sound the encoder has ready.
  void WriteSound(const uint8_t* data, size_t size);
  // The same for the second sound stream, laid out on the track's time line.
  void WriteClipSound(const uint8_t* data, size_t size);
  // Sample frames of the track written into the file so far.
  int64_t SoundFrames() const { return SoundWritten; }
  // Encodes and writes what is left of the track (a lone 16-bit sample that makes no whole sample
  // frame at its very end is dropped).
  void EndSound();
  // Writes the file's end and closes it, after EndSound.
  void Finish();

private:
  struct TFfmpeg;
  struct TFile;
  void WriteEncodedSound(bool wait);
  void WriteEncodedClipSound(bool wait);
  void KeepIndexRoom(const TFilmSize& expected, AVDictionary** options);
  int64_t IndexBytesAtMost(int64_t pictures, int64_t soundPackets) const;
  [[noreturn]] void Fail(int code) const;
  void Check(int code) const {
    if (code < 0) Fail(code);
  }

  const std::string Target;
  const TFilmContainer Container;
  const bool Reordered;
  std::unique_ptr<TFile> File;
  std::unique_ptr<TFfmpeg> Ffmpeg;
  std::unique_ptr<TSoundEncoder> Encoder;
  std::unique_ptr<TSoundEncoder> ClipEncoder;  // the second sound stream's, when there is one
  int64_t SoundWritten = 0;
  int64_t SoundPackets = 0;
  int64_t IndexRoom = 0;  // bytes kept after the file's type for its index (MP4, QuickTime)
  bool RoomIsFreeBox = false;  // a box of free space covers the room until the index fills it
  int64_t PicturesWritten = 0;
  int64_t FirstPicture = 0;
};

} // namespace korvane
