// Reading a sound's sample layout from its format chunk and converting its samples to the engine format.
#include "audio/WaveConvert.h"

#include "audio/SampleIO.h"
#include "model/Errors.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <soxr.h>

namespace korvane {

namespace {

constexpr uint16_t WaveFormatPcm = 1;
constexpr uint16_t WaveFormatFloat = 3;
constexpr uint16_t WaveFormatExtensible = 0xFFFE;
// Bytes 28 to 39 of an extensible "fmt " chunk: the fixed tail of the subformat GUID
// {xxxxxxxx-0000-0010-8000-00AA00389B71}, whose first four bytes hold the format tag.
constexpr uint8_t SubformatGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr size_t ExtensibleFmtSize = 40;

[[noreturn]] void Refuse(const std::string& fileName, const std::string& why) {
  throw TUserError("Cannot load \"" + fileName + "\": " + why);
}

// The format tag the samples are stored in, looking through WAVE_FORMAT_EXTENSIBLE.
uint32_t StorageTag(const TWaveFormatEx& format, const TMemoryStream& fmtChunk, const std::string& fileName) {
  if (format.wFormatTag != WaveFormatExtensible) return format.wFormatTag;
  const std::vector<uint8_t>& b = fmtChunk.Bytes;
  if (b.size() < ExtensibleFmtSize || std::memcmp(b.data() + 28, SubformatGuidTail, sizeof SubformatGuidTail) != 0)
    Refuse(fileName, "its format (tag 65534, extensible) names no known subformat");
  return uint32_t(b[24]) | uint32_t(b[25]) << 8 | uint32_t(b[26]) << 16 | uint32_t(b[27]) << 24;
}

TSampleKind KindOf(uint32_t tag, uint16_t bits, const std::string& fileName) {
  if (tag == WaveFormatPcm) {
    switch (bits) {
    case 8: return TSampleKind::UInt8;
    case 16: return TSampleKind::Int16;
    case 24: return TSampleKind::Int24;
    case 32: return TSampleKind::Int32;
    default: Refuse(fileName, std::to_string(bits) + "-bit PCM samples are not supported");
    }
  }
  if (tag == WaveFormatFloat) {
    if (bits == 32) return TSampleKind::Float32;
    if (bits == 64) return TSampleKind::Float64;
    Refuse(fileName, std::to_string(bits) + "-bit floating-point samples are not supported");
  }
  Refuse(fileName, "its sound is compressed or of an unknown kind (format tag " + std::to_string(tag) +
                       "); only PCM and floating-point WAV files can be used");
}

int32_t ReadInt24(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
}

// One stored sample in 16-bit units, exactly (every kind fits a double without loss).
template <TSampleKind Kind>
double SampleAt(const uint8_t* p) {
  if constexpr (Kind == TSampleKind::UInt8) {
    return (int32_t(p[0]) - 128) * 256.0;
  } else if constexpr (Kind == TSampleKind::Int16) {
    return ReadSample16(p);
  } else if constexpr (Kind == TSampleKind::Int24) {
    return ReadInt24(p) / 256.0;
  } else if constexpr (Kind == TSampleKind::Int32) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v / 65536.0;
  } else if constexpr (Kind == TSampleKind::Float32) {
    float v;
    std::memcpy(&v, p, 4);
    return v * 32768.0;
  } else {
    double v;
    std::memcpy(&v, p, 8);
    return v * 32768.0;
  }
}

// Calls f(left, right) in 16-bit units for each of frames frames.
template <TSampleKind Kind, typename F>
void ForEachFrame(const uint8_t* data, size_t frames, const TSampleLayout& layout, F&& f) {
  const size_t frameSize = layout.FrameSize();
  const size_t rightOffset = layout.Channels > 1 ? layout.BytesPerSample() : 0;
  for (size_t i = 0; i < frames; ++i) {
    const uint8_t* p = data + i * frameSize;
    f(SampleAt<Kind>(p), SampleAt<Kind>(p + rightOffset));
  }
}

template <typename F>
void DispatchFrames(const uint8_t* data, size_t frames, const TSampleLayout& layout, F&& f) {
  switch (layout.Kind) {
  case TSampleKind::UInt8: return ForEachFrame<TSampleKind::UInt8>(data, frames, layout, f);
  case TSampleKind::Int16: return ForEachFrame<TSampleKind::Int16>(data, frames, layout, f);
  case TSampleKind::Int24: return ForEachFrame<TSampleKind::Int24>(data, frames, layout, f);
  case TSampleKind::Int32: return ForEachFrame<TSampleKind::Int32>(data, frames, layout, f);
  case TSampleKind::Float32: return ForEachFrame<TSampleKind::Float32>(data, frames, layout, f);
  case TSampleKind::Float64: return ForEachFrame<TSampleKind::Float64>(data, frames, layout, f);
  }
}

void ConvertSameRate(const uint8_t* data, size_t frames, const TSampleLayout& layout, std::vector<uint8_t>& out) {
  out.resize(frames * 4);
  uint8_t* p = out.data();
  DispatchFrames(data, frames, layout, [&p](double left, double right) {
    WriteSample16(p, SaturateToSample(left));
    WriteSample16(p + 2, SaturateToSample(right));
    p += 4;
  });
}

struct TSoxrDeleter {
  void operator()(soxr_t resampler) const { soxr_delete(resampler); }
};

// Feeds soxr in blocks, so that the float copy of a long sound never exists whole.
void Resample(const uint8_t* data, size_t frames, const TSampleLayout& layout, size_t expectedFrames,
              const std::string& fileName, std::vector<uint8_t>& out) {
  auto fail = [&fileName](const char* why) {
    Refuse(fileName, std::string("its sample rate could not be converted (") + (why ? why : "no progress") + ")");
  };
  // Float out, rounded here like every other conversion; no dither, so a sound always converts alike.
  soxr_io_spec_t ioSpec = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  ioSpec.flags |= SOXR_NO_DITHER;
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  std::unique_ptr<soxr, TSoxrDeleter> resampler(
      soxr_create(layout.SampleRate, EngineSampleRate, 2, &error, &ioSpec, &quality, &runtime));
  if (error || !resampler) fail(error);

  constexpr size_t BlockFrames = 16384;
  std::vector<float> in(BlockFrames * 2);
  const size_t outCapacity = BlockFrames * EngineSampleRate / layout.SampleRate + 64;
  std::vector<float> resampled(outCapacity * 2);
  out.clear();
  out.reserve(expectedFrames * 4);
  auto append = [&](size_t count) {
    const size_t at = out.size();
    out.resize(at + count * 4);
    for (size_t i = 0; i < count * 2; ++i) WriteSample16(out.data() + at + 2 * i, SaturateToSample(resampled[i]));
  };
  // Input null means the end of the sound: soxr then gives out what it still holds.
  auto process = [&](const float* input, size_t inputFrames) {
    size_t used = 0;
    for (;;) {
      size_t done = 0, produced = 0;
      error = soxr_process(resampler.get(), input ? input + 2 * used : nullptr, inputFrames - used, &done,
                           resampled.data(), outCapacity, &produced);
      if (error) fail(error);
      append(produced);
      used += done;
      if (input ? used >= inputFrames : produced == 0) break;
      if (done == 0 && produced == 0) fail(nullptr);
    }
  };
  for (size_t first = 0; first < frames; first += BlockFrames) {
    const size_t count = std::min(BlockFrames, frames - first);
    float* q = in.data();
    DispatchFrames(data + first * layout.FrameSize(), count, layout, [&q](double left, double right) {
      *q++ = static_cast<float>(left);
      *q++ = static_cast<float>(right);
    });
    process(in.data(), count);
  }
  process(nullptr, 0);
}

} // namespace

size_t TSampleLayout::BytesPerSample() const {
  switch (Kind) {
  case TSampleKind::UInt8: return 1;
  case TSampleKind::Int16: return 2;
  case TSampleKind::Int24: return 3;
  case TSampleKind::Int32: return 4;
  case TSampleKind::Float32: return 4;
  case TSampleKind::Float64: return 8;
  }
  return 2;
}

TSampleLayout SampleLayoutOf(const TWaveFormatEx& format, const TMemoryStream& fmtChunk,
                             const std::string& fileName) {
  TSampleLayout layout;
  layout.Kind = KindOf(StorageTag(format, fmtChunk, fileName), format.wBitsPerSample, fileName);
  if (format.nChannels == 0) Refuse(fileName, "its format has no channels");
  if (format.nChannels > MaxChannels)
    Refuse(fileName, "its format claims " + std::to_string(format.nChannels) + " channels (at most " +
                         std::to_string(MaxChannels) + " can be used)");
  if (format.nSamplesPerSec < MinSampleRate || format.nSamplesPerSec > MaxSampleRate)
    Refuse(fileName, "a sample rate of " + std::to_string(format.nSamplesPerSec) + " Hz is not supported (" +
                         std::to_string(MinSampleRate) + " to " + std::to_string(MaxSampleRate) + " Hz can be used)");
  layout.Channels = format.nChannels;
  layout.SampleRate = format.nSamplesPerSec;
  return layout;
}

bool IsEngineLayout(const TSampleLayout& layout) { return layout == TSampleLayout{}; }

TWaveFormatEx EngineWaveFormat() {
  TWaveFormatEx format;
  format.wFormatTag = WaveFormatPcm;
  format.nChannels = 2;
  format.nSamplesPerSec = EngineSampleRate;
  format.nAvgBytesPerSec = EngineSampleRate * 4;
  format.nBlockAlign = 4;
  format.wBitsPerSample = 16;
  format.cbSize = 0;
  return format;
}

std::vector<uint8_t> ConvertToEngineFormat(const uint8_t* data, size_t size, const TSampleLayout& layout,
                                           const std::string& fileName) {
  const size_t frames = size / layout.FrameSize();
  // Rounded up, plus room for the resampler's last partial step.
  const uint64_t expectedFrames = (uint64_t(frames) * EngineSampleRate + layout.SampleRate - 1) / layout.SampleRate + 1;
  if (expectedFrames * 4 > MaxConvertedBytes)
    Refuse(fileName, "its sound is too long: as 16-bit stereo 44100 Hz it would take more than 2 GB");
  std::vector<uint8_t> out;
  if (layout.SampleRate == EngineSampleRate)
    ConvertSameRate(data, frames, layout, out);
  else if (frames > 0)
    Resample(data, frames, layout, static_cast<size_t>(expectedFrames), fileName, out);
  return out;
}

} // namespace korvane
