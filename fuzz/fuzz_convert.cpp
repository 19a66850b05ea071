// Fuzz target: conversion of samples of any layout, byte order and rate to the engine format, layout taken from the input's first bytes.
#include "audio/WaveConvert.h"
#include "model/Errors.h"

#include <cstdint>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  // Rates soxr sets up in well under a millisecond, 44100 (no resampling) among them; and rates
  // whose filter takes it milliseconds to design, far more than converting 4 KB costs. The
  // second kind is picked for 1 input in 16, so that it does not take most of the run's time.
  static constexpr uint32_t QuickRates[] = {44100, 44100, 22050, 11025, 48000, 96000, 88200, 44101};
  static constexpr uint32_t SlowRates[] = {8000, 1000, 1000000};
  TSampleLayout layout;
  layout.Kind = static_cast<TSampleKind>((data[0] & 0x7F) % SampleKindCount);
  layout.Order = data[0] & 0x80 ? TByteOrder::Big : TByteOrder::Little;
  layout.Channels = static_cast<uint16_t>(1 + data[1] % 8);
  if (data[2] < 240)
    layout.SampleRate = QuickRates[data[2] % 8];
  else if (data[2] < 252)
    layout.SampleRate = SlowRates[data[2] % 3];
  else  // any rate from 1000 Hz to about 1 MHz
    layout.SampleRate = MinSampleRate + uint32_t(data[3]) * 3907;
  std::vector<uint8_t> out;
  try {
    out = ConvertToEngineFormat(data + 4, size - 4, layout, "fuzz.wav");
  } catch (const TUserError&) {
    return 0;
  }
  const uint64_t frames = (size - 4) / layout.FrameSize();
  // Length: the input's duration at 44100 Hz, give or take a frame.
  const uint64_t expected = (frames * EngineSampleRate + layout.SampleRate / 2) / layout.SampleRate;
  if (out.size() % 4 != 0 || out.size() / 4 > expected + 1 || out.size() / 4 + 1 < expected) __builtin_trap();
  return 0;
}
