// Reading a sound's sample layout from its format chunk and converting its samples to the engine format.
#include "audio/WaveConvert.h"

#include "decode/SoundDecoder.h"
#include "model/Errors.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <soxr.h>
#include <sys/mman.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace korvane {

namespace {

constexpr uint16_t WaveFormatPcm = 1;
constexpr uint16_t WaveFormatFloat = 3;
constexpr uint16_t WaveFormatALaw = 6;
constexpr uint16_t WaveFormatMuLaw = 7;
constexpr uint16_t WaveFormatExtensible = 0xFFFE;
// Bytes 28 to 39 of an extensible "fmt " chunk: the fixed tail of the subformat GUID
// {xxxxxxxx-0000-0010-8000-00AA00389B71}, whose first four bytes hold the format tag. The two
// 16-bit fields are numbers, stored in the file's byte order; the last eight are plain bytes.
constexpr uint8_t SubformatGuidBytes[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr size_t ExtensibleFmtSize = 40;

[[noreturn]] void Refuse(const std::string& fileName, const std::string& why) {
  throw TUserError("Cannot load \"" + fileName + "\": " + why);
}

uint64_t ReadField(const uint8_t* p, size_t bytes, TByteOrder order) {
  if (bytes == 2) return order == TByteOrder::Big ? ReadUnsigned<2, TByteOrder::Big>(p) : ReadUnsigned<2, TByteOrder::Little>(p);
  return order == TByteOrder::Big ? ReadUnsigned<4, TByteOrder::Big>(p) : ReadUnsigned<4, TByteOrder::Little>(p);
}

// PCM of bits valid bits: the container is the next whole number of bytes, or a wider one the
// block alignment gives (12 bits in 16 or in 24, 20 bits in 32, 36 bits in 48), which holds them
// in its high bits.
TSampleKind PcmKind(const TWaveFormatEx& format, const std::string& fileName) {
  const uint16_t bits = format.wBitsPerSample;
  auto refuse = [&] { Refuse(fileName, std::to_string(bits) + "-bit PCM samples are not supported"); };
  if (bits == 0 || bits > 64) refuse();
  size_t bytes = (bits + 7u) / 8u;
  if (bits % 8 != 0 && format.nChannels > 0 && format.nBlockAlign % format.nChannels == 0) {
    const size_t container = format.nBlockAlign / format.nChannels;
    if (container > bytes && container <= 8) bytes = container;
  }
  switch (bytes) {
  case 1: return TSampleKind::UInt8;
  case 2: return TSampleKind::Int16;
  case 3: return TSampleKind::Int24;
  case 4: return TSampleKind::Int32;
  case 5: return TSampleKind::Int40;
  case 6: return TSampleKind::Int48;
  case 7: return TSampleKind::Int56;
  case 8: return TSampleKind::Int64;
  default: refuse();
  }
  return TSampleKind::Int16;  // not reached
}

TSampleKind KindOf(uint32_t tag, const TWaveFormatEx& format, const std::string& fileName) {
  switch (tag) {
  case WaveFormatPcm: return PcmKind(format, fileName);
  case WaveFormatFloat:
    if (format.wBitsPerSample == 32) return TSampleKind::Float32;
    if (format.wBitsPerSample == 64) return TSampleKind::Float64;
    Refuse(fileName, std::to_string(format.wBitsPerSample) + "-bit floating-point samples are not supported");
  // Companded samples are one byte each, whatever the header says of bits.
  case WaveFormatALaw: return TSampleKind::ALaw;
  case WaveFormatMuLaw: return TSampleKind::MuLaw;
  default:
    Refuse(fileName, "its sound is compressed or of an unknown kind (format tag " + std::to_string(tag) +
                         "); only PCM, floating-point, A-law and µ-law samples can be read directly");
  }
}

void CheckRate(uint32_t rate, const std::string& fileName) {
  if (rate < MinSampleRate || rate > MaxSampleRate)
    Refuse(fileName, "a sample rate of " + std::to_string(rate) + " Hz is not supported (" +
                         std::to_string(MinSampleRate) + " to " + std::to_string(MaxSampleRate) + " Hz can be used)");
}

// G.711 µ-law: the byte is stored inverted; bits 4 to 6 give the segment, bits 0 to 3 the step
// within it, and a set sign bit means a negative sample.
constexpr int16_t MuLawToLinear(uint8_t byte) {
  const int u = ~byte & 0xFF;
  const int magnitude = ((((u & 0x0F) << 3) + 0x84) << ((u >> 4) & 7)) - 0x84;
  return static_cast<int16_t>(u & 0x80 ? -magnitude : magnitude);
}

// G.711 A-law: every other bit is stored inverted; segment 0 is linear, and a set sign bit means
// a positive sample.
constexpr int16_t ALawToLinear(uint8_t byte) {
  const int a = byte ^ 0x55;
  const int step = a & 0x0F, segment = (a >> 4) & 7;
  const int magnitude = segment == 0 ? (2 * step + 1) << 3 : (2 * step + 33) << (segment + 2);
  return static_cast<int16_t>(a & 0x80 ? magnitude : -magnitude);
}

template <int16_t (*Expand)(uint8_t)>
constexpr std::array<int16_t, 256> ExpansionTable() {
  std::array<int16_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[static_cast<size_t>(i)] = Expand(static_cast<uint8_t>(i));
  return table;
}

constexpr std::array<int16_t, 256> MuLawTable = ExpansionTable<MuLawToLinear>();
constexpr std::array<int16_t, 256> ALawTable = ExpansionTable<ALawToLinear>();

// One stored sample in 16-bit units, exactly (every kind fits a double without loss, 64-bit
// integers as far as rounding to 16 bits can tell).
template <TSampleKind Kind, TByteOrder Order>
double SampleAt(const uint8_t* p) {
  if constexpr (Kind == TSampleKind::UInt8) {
    return (int32_t(p[0]) - 128) * 256.0;
  } else if constexpr (Kind == TSampleKind::Int16) {
    return static_cast<double>(ReadSigned<2, Order>(p));
  } else if constexpr (Kind == TSampleKind::Int24) {
    return static_cast<double>(ReadSigned<3, Order>(p)) / 256.0;
  } else if constexpr (Kind == TSampleKind::Int32) {
    return static_cast<double>(ReadSigned<4, Order>(p)) / 65536.0;
  } else if constexpr (Kind == TSampleKind::Int40) {
    return static_cast<double>(ReadSigned<5, Order>(p)) / 16777216.0;  // 2^24
  } else if constexpr (Kind == TSampleKind::Int48) {
    return static_cast<double>(ReadSigned<6, Order>(p)) / 4294967296.0;  // 2^32
  } else if constexpr (Kind == TSampleKind::Int56) {
    // A double holds 53 bits: the low 4 bits fold into one sticky bit, which still tells an exact
    // half of a 16-bit step from a value just above it.
    const int64_t v = ReadSigned<7, Order>(p);
    return static_cast<double>((v >> 4) | ((v & 0xF) != 0 ? 1 : 0)) / 68719476736.0;  // 2^36
  } else if constexpr (Kind == TSampleKind::Int64) {
    // As for 56 bits, with the low 12 bits folded.
    const int64_t v = ReadSigned<8, Order>(p);
    return static_cast<double>((v >> 12) | ((v & 0xFFF) != 0 ? 1 : 0)) / 68719476736.0;  // 2^36
  } else if constexpr (Kind == TSampleKind::Float32) {
    return ReadFloat32<Order>(p) * 32768.0;
  } else if constexpr (Kind == TSampleKind::Float64) {
    return ReadFloat64<Order>(p) * 32768.0;
  } else if constexpr (Kind == TSampleKind::MuLaw) {
    return MuLawTable[p[0]];
  } else {
    return ALawTable[p[0]];
  }
}

// Calls f(left, right) in 16-bit units for each of frames frames.
template <TSampleKind Kind, TByteOrder Order, typename F>
void ForEachFrame(const uint8_t* data, size_t frames, const TSampleLayout& layout, F&& f) {
  const size_t frameSize = layout.FrameSize();
  const size_t rightOffset = layout.Channels > 1 ? layout.BytesPerSample() : 0;
  for (size_t i = 0; i < frames; ++i) {
    const uint8_t* p = data + i * frameSize;
    f(SampleAt<Kind, Order>(p), SampleAt<Kind, Order>(p + rightOffset));
  }
}

template <TSampleKind Kind, typename F>
void ForEachFrameOfKind(const uint8_t* data, size_t frames, const TSampleLayout& layout, F&& f) {
  if (layout.Order == TByteOrder::Big)
    ForEachFrame<Kind, TByteOrder::Big>(data, frames, layout, f);
  else
    ForEachFrame<Kind, TByteOrder::Little>(data, frames, layout, f);
}

template <typename F>
void DispatchFrames(const uint8_t* data, size_t frames, const TSampleLayout& layout, F&& f) {
  switch (layout.Kind) {
  case TSampleKind::UInt8: return ForEachFrameOfKind<TSampleKind::UInt8>(data, frames, layout, f);
  case TSampleKind::Int16: return ForEachFrameOfKind<TSampleKind::Int16>(data, frames, layout, f);
  case TSampleKind::Int24: return ForEachFrameOfKind<TSampleKind::Int24>(data, frames, layout, f);
  case TSampleKind::Int32: return ForEachFrameOfKind<TSampleKind::Int32>(data, frames, layout, f);
  case TSampleKind::Int40: return ForEachFrameOfKind<TSampleKind::Int40>(data, frames, layout, f);
  case TSampleKind::Int48: return ForEachFrameOfKind<TSampleKind::Int48>(data, frames, layout, f);
  case TSampleKind::Int56: return ForEachFrameOfKind<TSampleKind::Int56>(data, frames, layout, f);
  case TSampleKind::Int64: return ForEachFrameOfKind<TSampleKind::Int64>(data, frames, layout, f);
  case TSampleKind::Float32: return ForEachFrameOfKind<TSampleKind::Float32>(data, frames, layout, f);
  case TSampleKind::Float64: return ForEachFrameOfKind<TSampleKind::Float64>(data, frames, layout, f);
  case TSampleKind::MuLaw: return ForEachFrameOfKind<TSampleKind::MuLaw>(data, frames, layout, f);
  case TSampleKind::ALaw: return ForEachFrameOfKind<TSampleKind::ALaw>(data, frames, layout, f);
  }
}

// Room reserved for a sound whose length a header states: enough for most sounds, and far below
// what a lying header could make the program take at once.
constexpr uint64_t MaxReservedBytes = uint64_t(512) << 20;
// Of that room, what is reserved before the sound has shown it is longer (about 6 seconds): a
// short sound whose header claims hours takes no large block.
constexpr uint64_t FirstReservedBytes = uint64_t(1) << 20;

// Asks for transparent huge pages over the whole 2 MiB pages inside [data, data + size): a long
// sound is written into fresh memory, whose faults on 4 KiB pages cost more than its conversion.
void AdviseHugePages(uint8_t* data, size_t size) {
  constexpr uintptr_t HugePage = uintptr_t(2) << 20;
  const uintptr_t first = (reinterpret_cast<uintptr_t>(data) + HugePage - 1) & ~(HugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(HugePage - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

struct TSoxrDeleter {
  void operator()(soxr_t resampler) const { soxr_delete(resampler); }
};

} // namespace

// soxr over stereo float blocks; output rounded to 16 bits here like every other conversion.
class TEngineConverter::TResampler {
public:
  static constexpr size_t BlockFrames = 16384;

  TResampler(uint32_t rate, const std::string& fileName) : FileName(fileName), Rate(rate) {
    // No dither, so a sound always converts alike.
    soxr_io_spec_t ioSpec = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    ioSpec.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    Handle.reset(soxr_create(rate, EngineSampleRate, 2, &error, &ioSpec, &quality, &runtime));
    if (error || !Handle) Fail(error);
  }

  // Room for frames frames of input (at most BlockFrames), as interleaved stereo floats. The
  // buffers grow to the largest block asked for, not to BlockFrames at once: a short sound at a
  // low rate would otherwise clear megabytes of output room it never uses.
  float* Input(size_t frames) {
    if (frames * 2 > In.size()) {
      In.resize(frames * 2);
      OutCapacity = frames * EngineSampleRate / Rate + 64;
      Resampled.resize(OutCapacity * 2);
    }
    return In.data();
  }

  // Resamples frames frames of Input(), or with frames 0 and end set, what soxr still holds.
  void Process(size_t frames, bool end, std::vector<uint8_t>& out) {
    const float* input = end ? nullptr : In.data();
    size_t used = 0;
    for (;;) {
      size_t done = 0, produced = 0;
      const soxr_error_t error = soxr_process(Handle.get(), input ? input + 2 * used : nullptr, frames - used, &done,
                                              Resampled.data(), OutCapacity, &produced);
      if (error) Fail(error);
      const size_t at = out.size();
      out.resize(at + produced * 4);
      SaturateToSamples(Resampled.data(), produced * 2, out.data() + at);
      used += done;
      if (input ? used >= frames : produced == 0) break;
      if (done == 0 && produced == 0) Fail(nullptr);
    }
  }

private:
  [[noreturn]] void Fail(const char* why) const {
    Refuse(FileName, std::string("its sample rate could not be converted (") + (why ? why : "no progress") + ")");
  }

  std::string FileName;
  uint32_t Rate;
  std::unique_ptr<soxr, TSoxrDeleter> Handle;
  std::vector<float> In;
  std::vector<float> Resampled;
  size_t OutCapacity = 0;
};

size_t TSampleLayout::BytesPerSample() const {
  switch (Kind) {
  case TSampleKind::UInt8: return 1;
  case TSampleKind::Int16: return 2;
  case TSampleKind::Int24: return 3;
  case TSampleKind::Int32: return 4;
  case TSampleKind::Int40: return 5;
  case TSampleKind::Int48: return 6;
  case TSampleKind::Int56: return 7;
  case TSampleKind::Int64: return 8;
  case TSampleKind::Float32: return 4;
  case TSampleKind::Float64: return 8;
  case TSampleKind::MuLaw: return 1;
  case TSampleKind::ALaw: return 1;
  }
  return 2;
}

uint32_t StorageTag(const TWaveFormatEx& format, const TMemoryStream& fmtChunk, TByteOrder order,
                    const std::string& fileName) {
  if (format.wFormatTag != WaveFormatExtensible) return format.wFormatTag;
  const std::vector<uint8_t>& b = fmtChunk.Bytes;
  if (b.size() < ExtensibleFmtSize || ReadField(b.data() + 28, 2, order) != 0x0000 ||
      ReadField(b.data() + 30, 2, order) != 0x0010 ||
      std::memcmp(b.data() + 32, SubformatGuidBytes, sizeof SubformatGuidBytes) != 0)
    Refuse(fileName, "its format (tag 65534, extensible) names no known subformat");
  return static_cast<uint32_t>(ReadField(b.data() + 24, 4, order));
}

bool IsSampleTag(uint32_t tag) {
  return tag == WaveFormatPcm || tag == WaveFormatFloat || tag == WaveFormatALaw || tag == WaveFormatMuLaw;
}

TSampleLayout SampleLayoutOf(const TWaveFormatEx& format, const TMemoryStream& fmtChunk, const std::string& fileName,
                             TByteOrder order) {
  TSampleLayout layout;
  layout.Kind = KindOf(StorageTag(format, fmtChunk, order, fileName), format, fileName);
  layout.Order = order;
  if (format.nChannels == 0) Refuse(fileName, "its format has no channels");
  if (format.nChannels > MaxChannels)
    Refuse(fileName, "its format claims " + std::to_string(format.nChannels) + " channels (at most " +
                         std::to_string(MaxChannels) + " can be used)");
  CheckRate(format.nSamplesPerSec, fileName);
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

// Eight at a time with SSE2, which every x86-64 processor has: NaN is cleared to 0, the value
// clamped to the sample range and converted in the default rounding mode (nearest, ties to even).
void SaturateToSamples(const float* in, size_t count, uint8_t* out) {
  size_t i = 0;
#if defined(__SSE2__)
  if constexpr (std::endian::native == std::endian::little) {
    const __m128 high = _mm_set1_ps(32767.0f), low = _mm_set1_ps(-32768.0f);
    for (; i + 8 <= count; i += 8) {
      __m128 a = _mm_loadu_ps(in + i), b = _mm_loadu_ps(in + i + 4);
      a = _mm_and_ps(a, _mm_cmpord_ps(a, a));
      b = _mm_and_ps(b, _mm_cmpord_ps(b, b));
      a = _mm_max_ps(_mm_min_ps(a, high), low);
      b = _mm_max_ps(_mm_min_ps(b, high), low);
      const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), packed);
    }
  }
#endif
  for (; i < count; ++i) WriteSample16(out + 2 * i, SaturateToSample(in[i]));
}

TEngineConverter::TEngineConverter(const TSampleLayout& layout, const std::string& fileName, std::vector<uint8_t>& out,
                                   uint64_t limitBytes)
    : Layout(layout), FileName(fileName), Out(out), StartBytes(out.size()), LimitBytes(limitBytes) {
  if (layout.SampleRate != EngineSampleRate) Resampler = std::make_unique<TResampler>(layout.SampleRate, fileName);
}

TEngineConverter::~TEngineConverter() = default;

void TEngineConverter::CheckRoom(size_t frames) {
  InputFrames += frames;
  // Rounded up, plus room for the resampler's last partial step.
  const uint64_t expectedFrames = (InputFrames * EngineSampleRate + Layout.SampleRate - 1) / Layout.SampleRate + 1;
  if (StartBytes + expectedFrames * 4 > LimitBytes)
    Refuse(FileName, "its sound is too long: as 16-bit stereo 44100 Hz it would take more than 2 GB");
}

void TEngineConverter::Reserve(uint64_t frames) {
  const uint64_t expectedFrames = (frames * EngineSampleRate + Layout.SampleRate - 1) / Layout.SampleRate + 1;
  StatedBytes = std::min(Out.size() + expectedFrames * 4, std::min(MaxReservedBytes, MaxConvertedBytes));
  Grow(std::min(StatedBytes, Out.size() + FirstReservedBytes));
}

void TEngineConverter::Grow(uint64_t bytes) {
  if (bytes <= Out.capacity()) return;
  Out.reserve(static_cast<size_t>(bytes));
  AdviseHugePages(Out.data(), Out.capacity());
}

void TEngineConverter::Append(const uint8_t* data, size_t frames) {
  if (frames == 0) return;
  CheckRoom(frames);
  if (StatedBytes > Out.capacity()) {
    // The frames' output, rounded up, with the resampler's partial step: once the sound outgrows
    // the first room, the rest of what its header states is reserved.
    const uint64_t coming = (uint64_t(frames) * EngineSampleRate + Layout.SampleRate - 1) / Layout.SampleRate + 1;
    if (Out.size() + coming * 4 > Out.capacity()) Grow(StatedBytes);
  }
  if (!Resampler) {
    const size_t at = Out.size();
    Out.resize(at + frames * 4);
    uint8_t* p = Out.data() + at;
    DispatchFrames(data, frames, Layout, [&p](double left, double right) {
      WriteSample16(p, SaturateToSample(left));
      WriteSample16(p + 2, SaturateToSample(right));
      p += 4;
    });
    return;
  }
  // In blocks, so that the float copy of a long sound never exists whole.
  for (size_t first = 0; first < frames; first += TResampler::BlockFrames) {
    const size_t count = std::min(TResampler::BlockFrames, frames - first);
    float* q = Resampler->Input(count);
    DispatchFrames(data + first * Layout.FrameSize(), count, Layout, [&q](double left, double right) {
      *q++ = static_cast<float>(left);
      *q++ = static_cast<float>(right);
    });
    Resampler->Process(count, false, Out);
  }
}

void TEngineConverter::Finish() {
  if (Resampler && InputFrames > 0) Resampler->Process(0, true, Out);
  Resampler.reset();
}

std::vector<uint8_t> ConvertToEngineFormat(const uint8_t* data, size_t size, const TSampleLayout& layout,
                                           const std::string& fileName) {
  const size_t frames = size / layout.FrameSize();
  std::vector<uint8_t> out;
  TEngineConverter converter(layout, fileName, out);
  converter.Reserve(frames);
  converter.Append(data, frames);
  converter.Finish();
  return out;
}

namespace {

TSampleKind KindOfDecoded(TDecodedKind kind) {
  switch (kind) {
  case TDecodedKind::UInt8: return TSampleKind::UInt8;
  case TDecodedKind::Int16: return TSampleKind::Int16;
  case TDecodedKind::Int32: return TSampleKind::Int32;
  case TDecodedKind::Int64: return TSampleKind::Int64;
  case TDecodedKind::Float32: return TSampleKind::Float32;
  case TDecodedKind::Float64: return TSampleKind::Float64;
  }
  return TSampleKind::Int16;
}

} // namespace

std::vector<uint8_t> DecodeToEngineFormat(const std::string& fileName) {
  constexpr TByteOrder HostOrder = std::endian::native == std::endian::big ? TByteOrder::Big : TByteOrder::Little;
  std::vector<uint8_t> out;
  std::optional<TEngineConverter> converter;
  TSampleLayout current;
  DecodeSoundFile(fileName, [&](const TDecodedFormat& format, const uint8_t* samples, size_t frames) {
    const TSampleLayout layout{KindOfDecoded(format.Kind), HostOrder, format.Channels, format.SampleRate};
    // A chained stream may change its rate or channels: each part is converted on its own.
    if (!converter || layout != current) {
      CheckRate(layout.SampleRate, fileName);
      if (converter) converter->Finish();
      converter.emplace(layout, fileName, out);
      if (format.Seconds > 0 && format.Seconds < 1e7) converter->Reserve(uint64_t(format.Seconds * format.SampleRate));
      current = layout;
    }
    converter->Append(samples, frames);
  });
  if (converter) converter->Finish();
  // A header that promised much more than came keeps no idle memory.
  if (out.capacity() - out.size() > out.size() / 4 + (size_t(1) << 20)) out.shrink_to_fit();
  return out;
}

} // namespace korvane
