// Reading a film (or a clip) back through FFmpeg for the film tests: its pictures with their times, its decoded sound, the warnings FFmpeg raised.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::test {

// One picture as a player gets it: its presentation time and the frame number painted in it.
struct TReadPicture {
  double Seconds = 0;
  bool Timed = false;  // FFmpeg gave the picture a time
  int Number = -1;
};

// A video file as FFmpeg's demuxers and decoders read it from start to end, decoders drained.
struct TReadFilm {
  std::string Error;                 // what could not be read, "" when all of it was
  std::string VideoCodec;            // FFmpeg's codec names, "" when there is no such stream
  std::string SoundCodec;
  std::vector<TReadPicture> Pictures;  // in the order they come out of the decoder
  std::vector<int16_t> Samples;      // the first sound stream, 16-bit, two channels interleaved
  int SoundRate = 0;
  int SoundChannels = 0;
  double SoundStart = 0;             // presentation time of the first sound sample
  // Warnings and errors FFmpeg's demuxer, parsers and decoders raised while reading the file, each
  // as "<component>: <message>" (the component's address left out, so that two reads compare).
  std::vector<std::string> Warnings;
};

TReadFilm ReadFilm(const std::string& path);

// The sound streams of a file in their order, each decoded whole (16-bit, two channels
// interleaved), with the title each carries (MP4's and QuickTime's handler name).
struct TReadSoundStream {
  std::string Title;
  std::vector<int16_t> Samples;
};
std::vector<TReadSoundStream> ReadSoundStreams(const std::string& path);

} // namespace korvane::test
