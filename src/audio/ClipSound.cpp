// The clip's sound decoded into a mapped temporary file, placed by its timestamps, and mixed under a track.
#include "audio/ClipSound.h"

#include "audio/SampleIO.h"
#include "audio/WaveConvert.h"
#include "decode/ClipSoundDecoder.h"
#include "model/Errors.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <optional>

namespace korvane {

// The mapped samples are read as the host's 16-bit integers.
static_assert(std::endian::native == std::endian::little, "the clip sound's file holds little-endian samples");

namespace {

struct TCancelled {};

// Longer sounds are refused only by the disk: the limit of sounds loaded whole does not apply.
constexpr uint64_t UnlimitedBytes = uint64_t(1) << 62;
// A block placed within this much of where the one before ended follows on from it: containers
// round timestamps (Matroska to the millisecond).
constexpr int64_t ContinuousMilliseconds = 2;

// The folder of the user's choice (TMPDIR), else /var/tmp, which is on the disk where /tmp may be
// held in memory (tmpfs), else /tmp.
std::string TemporaryFolder() {
  if (const char* chosen = std::getenv("TMPDIR"); chosen && *chosen) return chosen;
  if (::access("/var/tmp", W_OK | X_OK) == 0) return "/var/tmp";
  return "/tmp";
}

// An unnamed file in the temporary folder, removed by the system when it is closed.
int OpenTemporaryFile(const std::string& clipPath) {
  const std::string folder = TemporaryFolder();
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string name = folder + "/korvane-clip-sound-XXXXXX";
    fd = ::mkstemp(name.data());
    if (fd >= 0) ::unlink(name.c_str());
  }
  if (fd < 0)
    throw TUserError("Cannot keep the sound of the clip " + clipPath + ": no temporary file can be made in " + folder +
                     " (" + std::strerror(errno) + ").");
  return fd;
}

} // namespace

// Writes the engine samples into the temporary file as they come, and their peaks.
class TClipSound::TWriter {
public:
  TWriter(TClipSound& sound, const std::string& clipPath) : Sound(sound), ClipPath(clipPath) {
    Sound.File = OpenTemporaryFile(clipPath);
  }

  void Write(const uint8_t* bytes, size_t size) {
    Pending.insert(Pending.end(), bytes, bytes + size);
    if (Pending.size() >= FlushBytes) Flush();
  }

  // Silent frames, where the stream leaves a gap.
  void WriteSilence(uint64_t frames) {
    while (frames > 0) {
      const size_t now = static_cast<size_t>(std::min<uint64_t>(frames, FlushBytes / 4));
      Pending.resize(Pending.size() + now * 4, 0);
      frames -= now;
      Flush();
    }
  }

  uint64_t FramesWritten() const { return (Written + Pending.size()) / 4; }

  void Finish() {
    Flush();
    Sound.FrameCount = Written / 4;
    if (PeakFill > 0) Sound.BlockPeaks.push_back(Peak);
    if (Sound.FrameCount == 0) return;
    void* map = ::mmap(nullptr, Written, PROT_READ, MAP_SHARED, Sound.File, 0);
    if (map == MAP_FAILED) Fail(errno);
    Sound.Map = static_cast<const int16_t*>(map);
  }

private:
  static constexpr size_t FlushBytes = size_t(1) << 20;

  void Flush() {
    const size_t whole = Pending.size() / 4 * 4;
    TakePeaks(Pending.data(), whole / 4);
    size_t done = 0;
    while (done < whole) {
      const ssize_t put = ::pwrite(Sound.File, Pending.data() + done, whole - done, static_cast<off_t>(Written + done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) Fail(put < 0 ? errno : ENOSPC);
      done += static_cast<size_t>(put);
    }
    Written += whole;
    Pending.erase(Pending.begin(), Pending.begin() + static_cast<std::ptrdiff_t>(whole));
  }

  void TakePeaks(const uint8_t* bytes, size_t frames) {
    for (size_t i = 0; i < frames; ++i) {
      for (int c = 0; c < 2; ++c) {
        const int16_t v = ReadSample16(bytes + 4 * i + 2 * c);
        Peak.Low = std::min(Peak.Low, v);
        Peak.High = std::max(Peak.High, v);
      }
      if (++PeakFill == ClipSoundPeakFrames) {
        Sound.BlockPeaks.push_back(Peak);
        Peak = {};
        PeakFill = 0;
      }
    }
  }

  [[noreturn]] void Fail(int code) const {
    if (code == ENOSPC || code == EDQUOT || code == EFBIG)
      throw TUserError("Cannot keep the sound of the clip " + ClipPath + ": the temporary folder's disk is full.");
    throw TUserError("Cannot keep the sound of the clip " + ClipPath + " (" + std::strerror(code) + ").");
  }

  TClipSound& Sound;
  std::string ClipPath;
  std::vector<uint8_t> Pending;
  uint64_t Written = 0;
  TClipSoundPeak Peak;
  uint32_t PeakFill = 0;
};

TClipSound::~TClipSound() {
  if (Map) ::munmap(const_cast<int16_t*>(Map), FrameCount * 4);
  if (File >= 0) ::close(File);
}

std::shared_ptr<const TClipSound> TClipSound::Decode(const std::string& clipPath, TFrameRate clipRate,
                                                     int32_t clipFrames, const TExportProgress& progress,
                                                     bool* cancelled) {
  if (cancelled) *cancelled = false;
  std::shared_ptr<TClipSound> sound(new TClipSound);
  sound->Rate = clipRate;
  TWriter writer(*sound, clipPath);
  std::vector<uint8_t> converted;
  std::optional<TEngineConverter> converter;
  TSampleLayout current;
  // In frames of the current rate from the clip's frame 0: what was written covers [0, written);
  // the stream, followed on from block to block, goes on at `next`.
  int64_t written = 0;
  std::optional<int64_t> next;
  auto drain = [&] {
    writer.Write(converted.data(), converted.size());
    converted.clear();
  };
  bool found = false;
  try {
    found = DecodeClipSound(clipPath, [&](const TDecodedFormat& format, const uint8_t* samples, size_t frames, int64_t at) {
      TSampleLayout wanted{TSampleKind::Int16, TByteOrder::Little, format.Channels, format.SampleRate};
      switch (format.Kind) {
      case TDecodedKind::UInt8: wanted.Kind = TSampleKind::UInt8; break;
      case TDecodedKind::Int16: wanted.Kind = TSampleKind::Int16; break;
      case TDecodedKind::Int32: wanted.Kind = TSampleKind::Int32; break;
      case TDecodedKind::Int64: wanted.Kind = TSampleKind::Int64; break;
      case TDecodedKind::Float32: wanted.Kind = TSampleKind::Float32; break;
      case TDecodedKind::Float64: wanted.Kind = TSampleKind::Float64; break;
      }
      if (!converter || wanted != current) {
        if (wanted.SampleRate < MinSampleRate || wanted.SampleRate > MaxSampleRate)
          throw TUserError("Cannot use the sound of the clip " + clipPath + ": its sample rate of " +
                           std::to_string(wanted.SampleRate) + " Hz is not supported.");
        if (converter) {
          converter->Finish();
          drain();
        }
        converter.emplace(wanted, clipPath, converted, UnlimitedBytes);
        // Carried over to the new rate from what was written.
        written = static_cast<int64_t>(writer.FramesWritten() * wanted.SampleRate / EngineSampleRate);
        next.reset();
        current = wanted;
      }
      // A block that begins about where the one before ended follows on from it exactly: its own
      // timestamp may be rounded (Matroska's milliseconds). Only a jump moves the sound.
      const int64_t slack = int64_t(wanted.SampleRate) * ContinuousMilliseconds / 1000;
      const int64_t first = next && std::abs(at - *next) <= slack ? *next : at;
      // The clip's end, and a second more, in frames of this rate.
      const int64_t end = (int64_t{std::max(clipFrames, 0)} * clipRate.Den * wanted.SampleRate + clipRate.Num - 1) /
                              clipRate.Num + wanted.SampleRate;
      const int64_t count = std::clamp<int64_t>(end - first, 0, static_cast<int64_t>(frames));
      next = first + static_cast<int64_t>(frames);
      // A stream that does not state its length is shown as busy (0 of 0), and may still be cancelled.
      if (progress) {
        const int64_t total = format.Seconds > 0 && format.Seconds < 1e9 ? RoundTiesEven(format.Seconds * 1000) : 0;
        const double seconds = static_cast<double>(at) / wanted.SampleRate;
        const int64_t done = RoundTiesEven(std::clamp(seconds * 1000, 0.0, static_cast<double>(total)));
        if (!progress(done, total)) throw TCancelled{};
      }
      if (count == 0) return;
      const size_t frameBytes = wanted.FrameSize();
      if (first > written) {
        // Silence in the stream's own format, through the resampler, so that the gap is exact.
        std::vector<uint8_t> silence(std::min<uint64_t>(uint64_t(first - written), 65536) * frameBytes,
                                     wanted.Kind == TSampleKind::UInt8 ? 128 : 0);
        for (int64_t left = first - written; left > 0;) {
          const size_t now = static_cast<size_t>(std::min<int64_t>(left, 65536));
          converter->Append(silence.data(), now);
          drain();
          left -= static_cast<int64_t>(now);
        }
        written = first;
      }
      // What lies before frame 0 or was already written (a stream overlapping itself) is left out.
      const int64_t skip = std::clamp<int64_t>(written - first, 0, count);
      converter->Append(samples + static_cast<size_t>(skip) * frameBytes, static_cast<size_t>(count - skip));
      drain();
      written = std::max(written, first + count);
    });
    if (converter) {
      converter->Finish();
      drain();
    }
  } catch (const TCancelled&) {
    if (cancelled) *cancelled = true;
    return nullptr;
  } catch (const TDecodeError& e) {
    throw TUserError("Cannot use the sound of the clip " + clipPath + ": " + e.what() + ".");
  }
  if (!found) return nullptr;
  writer.Finish();
  return sound;
}

bool TClipSound::ClipHasSound(const std::string& clipPath) { return ClipHasSoundStream(clipPath); }

std::shared_ptr<const TClipSound> TClipSound::FromSamples(std::span<const int16_t> samples, TFrameRate clipRate) {
  std::shared_ptr<TClipSound> sound(new TClipSound);
  sound->Rate = clipRate;
  TWriter writer(*sound, "(samples)");
  std::vector<uint8_t> bytes(samples.size() / 2 * 4);
  for (size_t i = 0; i < samples.size() / 2 * 2; ++i) WriteSample16(bytes.data() + 2 * i, samples[i]);
  writer.Write(bytes.data(), bytes.size());
  writer.Finish();
  return sound;
}

uint64_t TClipSound::FrameAt(uint64_t sample, TFrameRate trackRate) const {
  if (trackRate.Num * Rate.Den == Rate.Num * trackRate.Den) return sample;
  const unsigned __int128 scaled = static_cast<unsigned __int128>(sample) * uint64_t(trackRate.Num) * uint64_t(Rate.Den);
  return static_cast<uint64_t>(scaled / (static_cast<unsigned __int128>(uint64_t(trackRate.Den)) * uint64_t(Rate.Num)));
}

double ClipSoundGainFactor(double decibels) { return decibels == 0 ? 1.0 : std::pow(10.0, decibels / 20.0); }

namespace {

// Calls add(byte offset within bytes, sample of the clip sound) for every whole 16-bit sample.
template <typename F>
void ForEachClipSample(const TClipSound& sound, TFrameRate trackRate, uint64_t firstByte, size_t size, F&& add) {
  const int16_t* samples = sound.Samples();
  const uint64_t frames = sound.Frames();
  for (size_t at = 0; at + 2 <= size; at += 2) {
    const uint64_t sample = (firstByte + at) / 2;
    const uint64_t frame = sound.FrameAt(sample / 2, trackRate);
    if (frame >= frames) {
      if (trackRate.Num * sound.ClipRate().Den == sound.ClipRate().Num * trackRate.Den) return;
      continue;
    }
    add(at, samples[frame * 2 + sample % 2]);
  }
}

} // namespace

void MixClipSoundUnder(const TClipSoundMix& clip, TFrameRate trackRate, uint64_t firstByte, uint8_t* bytes,
                       size_t size) {
  if (!clip.Sound || clip.Sound->Frames() == 0) return;
  const TClipSound& sound = *clip.Sound;
  const double gain = clip.Gain;
  const TFrameRate rate = sound.ClipRate();
  if (trackRate.Num * rate.Den == rate.Num * trackRate.Den) {
    // The same clock: the clip's samples from the same place on, one run without lookups.
    const uint64_t first = firstByte / 2, available = 2 * sound.Frames();
    if (first >= available) return;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(size / 2, available - first));
    const int16_t* from = sound.Samples() + first;
    // The engine's little-endian samples are the host's, as the map's are.
    auto load = [bytes](size_t i) {
      int16_t value;
      std::memcpy(&value, bytes + 2 * i, 2);
      return value;
    };
    auto store = [bytes](size_t i, int16_t value) { std::memcpy(bytes + 2 * i, &value, 2); };
    if (gain == 1.0) {
      for (size_t i = 0; i < count; ++i)
        store(i, static_cast<int16_t>(std::clamp(int32_t{load(i)} + int32_t{from[i]}, -32768, 32767)));
    } else {
      for (size_t i = 0; i < count; ++i)
        store(i, static_cast<int16_t>(std::clamp<int64_t>(load(i) + RoundTiesEven(from[i] * gain), -32768, 32767)));
    }
    return;
  }
  ForEachClipSample(sound, trackRate, firstByte, size, [&](size_t at, int16_t value) {
    const int64_t added = gain == 1.0 ? value : RoundTiesEven(value * gain);
    const int64_t sum = std::clamp<int64_t>(ReadSample16(bytes + at) + added, -32768, 32767);
    WriteSample16(bytes + at, static_cast<int16_t>(sum));
  });
}

void ClipSoundAsTrack(const TClipSound& sound, TFrameRate trackRate, uint64_t firstByte, uint8_t* bytes, size_t size) {
  std::memset(bytes, 0, size);
  if (sound.Frames() == 0) return;
  ForEachClipSample(sound, trackRate, firstByte, size,
                    [&](size_t at, int16_t value) { WriteSample16(bytes + at, value); });
}

} // namespace korvane
