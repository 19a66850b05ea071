// Fuzz target: conversion of samples of any layout, byte order and rate to the engine format, layout taken from the input's first bytes.
#include "audio/WaveConvert.h"
#include "model/Errors.h"

#include <cstdint>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static constexpr uint32_t Rates[] = {8000, 11025, 22050, 44100, 48000, 96000, 1000, 1000000};
  TSampleLayout layout;
  layout.Kind = static_cast<TSampleKind>((data[0] & 0x7F) % SampleKindCount);
  layout.Order = data[0] & 0x80 ? TByteOrder::Big : TByteOrder::Little;
  layout.Channels = static_cast<uint16_t>(1 + data[1] % 8);
  layout.SampleRate = data[2] < 200 ? Rates[data[2] % 8] : MinSampleRate + uint32_t(data[3]) * 3907;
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
