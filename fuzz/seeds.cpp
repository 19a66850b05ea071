// Writes the starting inputs of the sound readers' fuzz targets that FFmpeg's encoders make: small files of every format a hotkey's sound may have.
#include "SoundMaker.h"

#include <cstdio>
#include <string>

using namespace korvane::sounds;

// Turns each row of a fixed table into a TSoundPlan and has WriteSound encode it under the folder
// given as the only argument. A failed row is reported and counted without stopping the rest, so
// one run names every failing seed.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz-seeds FOLDER\n");
    return 2;
  }
  // Names must differ, as each is joined to the same folder. Sounds are short: 400 frames at 8000
  // Hz last 50 ms.
  struct Seed { const char* name; const char* codec; int rate; int channels; int frames; } seeds[] = {
      {"tiny.flac", "flac", 8000, 1, 400},       {"tiny-stereo.flac", "flac", 44100, 2, 300},
      {"tiny.mp3", "libmp3lame", 8000, 1, 600},  {"tiny.opus", "libopus", 8000, 1, 400},
      {"tiny.ogg", "libvorbis", 8000, 1, 400},   {"tiny.aiff", "pcm_s16be", 8000, 2, 200},
      {"tiny.m4a", "aac", 8000, 1, 1100},        {"tiny-alac.m4a", "alac", 8000, 1, 300},
      {"ima-adpcm.wav", "adpcm_ima_wav", 8000, 2, 500}, {"ms-adpcm.wav", "adpcm_ms", 8000, 1, 500},
      {"mulaw.wav", "pcm_mulaw", 8000, 1, 300},  {"alaw.wav", "pcm_alaw", 11025, 2, 300},
      {"pcm64.wav", "pcm_s64le", 8000, 1, 100}};
  int failed = 0;
  for (const Seed& s : seeds) {
    TSoundPlan plan;
    plan.Codec = s.codec;
    plan.SampleRate = s.rate;
    plan.Channels = s.channels;
    plan.Frames = s.frames;
    // An empty string means success; other text is the reason printed.
    const std::string error = WriteSound(std::string(argv[1]) + "/" + s.name, plan);
    if (!error.empty()) {
      std::fprintf(stderr, "%s: %s\n", s.name, error.c_str());
      ++failed;
    }
  }
  // Not the count itself, since an exit status keeps only its low 8 bits.
  return failed == 0 ? 0 : 1;
}
