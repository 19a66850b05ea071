// Loading WAV files into engine-format sample buffers, their length in frames, and saturating mixing.
#include "audio/Wave.h"

#include "audio/RiffFile.h"
#include "audio/SampleIO.h"
#include "audio/WaveConvert.h"
#include "decode/SoundDecoder.h"
#include "model/Errors.h"
#include "model/FileIO.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <limits>

namespace korvane {

namespace {

// The record as 18 bytes in order: little-endian in a WAV file, big-endian in a RIFX file.
template <TByteOrder Order>
std::array<uint8_t, WaveFormatExSize> FormatBytesIn(const TWaveFormatEx& f) {
  std::array<uint8_t, WaveFormatExSize> b{};
  WriteUnsigned<2, Order>(&b[0], f.wFormatTag);
  WriteUnsigned<2, Order>(&b[2], f.nChannels);
  WriteUnsigned<4, Order>(&b[4], f.nSamplesPerSec);
  WriteUnsigned<4, Order>(&b[8], f.nAvgBytesPerSec);
  WriteUnsigned<2, Order>(&b[12], f.nBlockAlign);
  WriteUnsigned<2, Order>(&b[14], f.wBitsPerSample);
  WriteUnsigned<2, Order>(&b[16], f.cbSize);
  return b;
}

template <TByteOrder Order>
TWaveFormatEx FormatFromBytes(const std::array<uint8_t, WaveFormatExSize>& b) {
  TWaveFormatEx f;
  f.wFormatTag = static_cast<uint16_t>(ReadUnsigned<2, Order>(&b[0]));
  f.nChannels = static_cast<uint16_t>(ReadUnsigned<2, Order>(&b[2]));
  f.nSamplesPerSec = static_cast<uint32_t>(ReadUnsigned<4, Order>(&b[4]));
  f.nAvgBytesPerSec = static_cast<uint32_t>(ReadUnsigned<4, Order>(&b[8]));
  f.nBlockAlign = static_cast<uint16_t>(ReadUnsigned<2, Order>(&b[12]));
  f.wBitsPerSample = static_cast<uint16_t>(ReadUnsigned<2, Order>(&b[14]));
  f.cbSize = static_cast<uint16_t>(ReadUnsigned<2, Order>(&b[16]));
  return f;
}

// The bytes of a "fmt " chunk laid over the record: a shorter chunk leaves the rest as it was.
template <TByteOrder Order>
TWaveFormatEx OverlayFormatIn(const TWaveFormatEx& format, const TMemoryStream& fmtChunk) {
  std::array<uint8_t, WaveFormatExSize> bytes = FormatBytesIn<Order>(format);
  const size_t size = std::min(fmtChunk.Size(), WaveFormatExSize);
  if (size > 0) std::memcpy(bytes.data(), fmtChunk.Bytes.data(), size);  // an empty chunk has no data()
  return FormatFromBytes<Order>(bytes);
}

TWaveFormatEx OverlayFormat(const TWaveFormatEx& format, const TMemoryStream& fmtChunk, TByteOrder order) {
  return order == TByteOrder::Big ? OverlayFormatIn<TByteOrder::Big>(format, fmtChunk)
                                  : OverlayFormatIn<TByteOrder::Little>(format, fmtChunk);
}

} // namespace

std::array<uint8_t, WaveFormatExSize> FormatBytes(const TWaveFormatEx& f) { return FormatBytesIn<TByteOrder::Little>(f); }

namespace {

// What a load gives: engine samples and the record to report.
struct TLoadedSound {
  std::vector<uint8_t> Samples;
  TWaveFormatEx Format;
};

[[noreturn]] void RefuseFile(const std::string& fileName, const std::string& why) {
  throw TUserError("Cannot load \"" + fileName + "\": " + why);
}

const TChunkType FmtChunk = MakeChunkType("fmt ");
const TChunkType DataChunk = MakeChunkType("data");

// The first four bytes of the file, or fewer when it is shorter. The file is opened so that no
// read waits: a name may be a pipe or a file of the system, which is refused at once.
std::string FileTag(const std::string& fileName) {
  uint64_t size = 0;
  const TFileDescriptor file = OpenFileForReading(fileName, size);
  char tag[4] = {};
  const ssize_t got = ReadFileAt(file.Get(), 0, tag, sizeof tag, fileName);
  if (got < 0) throw TUserError("Cannot read file " + fileName);
  return std::string(tag, static_cast<size_t>(got));
}

// A chunk type as the user reads it, in quotes, with a "?" for each byte that is no printable letter.
std::string ChunkTypeText(const TChunkType& type) {
  std::string text = "\"";
  for (const char c : type) text += c >= 0x20 && c < 0x7F ? c : '?';
  return text + "\"";
}

// What keeps a file's chunks from being those of a WAV file, in words that end a sentence: the
// failure of the walk over them, or a "fmt " or "data" chunk that is missing. Empty when the walk
// found both.
std::string WaveChunkFault(const TRiffFile& riff, const TRiffError* failure) {
  if (failure) {
    switch (failure->Fault) {
    case TRiffFault::ShortHeader: return "it ends within its first 12 bytes, before any sound";
    case TRiffFault::ShortChunkHeader: return "it ends in the middle of a chunk header, as if it was cut short";
    case TRiffFault::ChunkExists:
      return "it holds the chunk " + ChunkTypeText(failure->Chunk) + " twice, where a WAV file holds each chunk once";
    default: return "its chunks cannot be read";
    }
  }
  if (riff.IndexOfChunk(FmtChunk) < 0) return "it has no \"fmt \" chunk, which says how its sound is stored";
  if (riff.IndexOfChunk(DataChunk) < 0) return "it has no \"data\" chunk, which holds its sound";
  return "";
}

// Why a file of the RIFF layout gives no sound, in the user's words: a RIFF file of another kind
// (an AVI clip above all, chosen by mistake) is no sound file at all; a WAV file is damaged.
std::string RiffRefusal(const TRiffFile& riff, const TRiffError* failure) {
  const std::string fault = WaveChunkFault(riff, failure);
  if (failure && failure->Fault == TRiffFault::ShortHeader) return "it is too short to be a sound file: " + fault;
  const TChunkType form = riff.GetRiffType();
  if (form == MakeChunkType("AVI ")) return "it is not a sound file: it holds video (it is an AVI clip)";
  if (form != MakeChunkType("WAVE"))
    return "it is not a sound file: it is a RIFF file of the kind " + ChunkTypeText(form) +
           ", where a WAV file's is \"WAVE\"";
  return "it is a damaged WAV file: " + fault;
}

// True when a file whose first bytes say nothing of RIFF still has the chunks of a WAV file: a
// damaged header, or RF64. The walk reads the chunk headers only.
bool HoldsWaveChunks(const std::string& fileName) {
  TRiffFile riff;
  try {
    riff.LoadHeadersFromFile(fileName);
  } catch (const TRiffError&) {
    return false;
  }
  return WaveChunkFault(riff, nullptr).empty();
}

// A file of the RIFF layout. Samples FFmpeg must decode (ADPCM and other compressed tags) are
// decoded from the whole file, which FFmpeg reads as the WAV file it is.
TLoadedSound LoadRiffWave(const std::string& fileName, const TWaveFormatEx& format) {
  TRiffFile riff;
  try {
    riff.LoadFromFile(fileName);
  } catch (const TRiffError& e) {
    // With many hotkeys the user must learn which sound is at fault, and what is wrong with it.
    RefuseFile(fileName, RiffRefusal(riff, &e));
  }
  if (!WaveChunkFault(riff, nullptr).empty()) RefuseFile(fileName, RiffRefusal(riff, nullptr));
  const TMemoryStream& fmtChunk = riff.GetChunkData(riff.IndexOfChunk(FmtChunk));
  const int32_t dataIndex = riff.IndexOfChunk(DataChunk);
  TMemoryStream& data = riff.GetChunkData(dataIndex);
  const TByteOrder order = riff.IsBigEndian() ? TByteOrder::Big : TByteOrder::Little;
  TLoadedSound sound;
  sound.Format = OverlayFormat(format, fmtChunk, order);
  const uint32_t tag = StorageTag(sound.Format, fmtChunk, order, fileName);
  if (!IsSampleTag(tag)) {
    riff.Clear();  // the samples are read again by FFmpeg
    try {
      sound.Samples = DecodeToEngineFormat(fileName);
    } catch (const TDecodeError& e) {
      RefuseFile(fileName, "its sound is compressed or of an unknown kind (format tag " + std::to_string(tag) +
                               ") and could not be decoded: " + e.what());
    }
    sound.Format = EngineWaveFormat();
    return sound;
  }
  const TSampleLayout layout = SampleLayoutOf(sound.Format, fmtChunk, fileName, order);
  // A data size that ran past the end gave the bytes there were; a sample frame cut in two by
  // the end of the file is not sound.
  if (riff.IsCutShort(dataIndex)) data.SetSize(data.Size() - data.Size() % layout.FrameSize());
  if (IsEngineLayout(layout)) {
    // The chunk list is dropped on return, so its bytes can be taken rather than copied.
    sound.Samples = std::move(data.Bytes);
    // An extensible header says no more than the plain one, and a plain record is what every
    // caller can pass on; 12 bits in 16 are 16-bit samples to the engine.
    if (sound.Format.wFormatTag != 1 || sound.Format.wBitsPerSample != 16) sound.Format = EngineWaveFormat();
  } else {
    sound.Samples = ConvertToEngineFormat(data.Bytes.data(), data.Size(), layout, fileName);
    sound.Format = EngineWaveFormat();
  }
  return sound;
}

// Any other file goes to FFmpeg. Where FFmpeg does not know it either, what keeps it from being
// a WAV file is reported beside FFmpeg's reason, since the file may be a damaged WAV file.
TLoadedSound LoadOtherSound(const std::string& fileName, const TWaveFormatEx& format) {
  TLoadedSound sound;
  try {
    sound.Samples = DecodeToEngineFormat(fileName);
    sound.Format = EngineWaveFormat();
    return sound;
  } catch (const TDecodeError& e) {
    if (e.Recognized) RefuseFile(fileName, e.what());
    TRiffFile riff;
    std::string fault;
    try {
      riff.LoadHeadersFromFile(fileName);
      fault = WaveChunkFault(riff, nullptr);
    } catch (const TRiffError& riffError) {
      fault = WaveChunkFault(riff, &riffError);
    }
    if (fault.empty()) return LoadRiffWave(fileName, format);  // it has become a WAV file meanwhile
    RefuseFile(fileName, "it is not a WAV file (" + fault + ") and " + e.what());
  }
}

} // namespace

void LoadWave(const std::string& fileName, TMemoryStream& buffer, TWaveFormatEx& format) {
  // A folder holds no sound, just as a name that does not exist.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(fileName, error);
  if (!std::filesystem::exists(status) || std::filesystem::is_directory(status)) return;

  TLoadedSound sound;
  try {
    // Any first four bytes are read as "RIFF" is, as long as the chunks of a WAV file follow.
    const std::string tag = FileTag(fileName);
    const bool riffLayout = tag == "RIFF" || tag == "RIFX" || HoldsWaveChunks(fileName);
    sound = riffLayout ? LoadRiffWave(fileName, format) : LoadOtherSound(fileName, format);
  } catch (const TSpecialFileError& e) {
    // A project from elsewhere may name one: it must hold up neither the renderer nor the editor.
    RefuseFile(fileName, "it is not a sound file: " + e.Why);
  }
  buffer.Bytes = std::move(sound.Samples);
  buffer.Position = 0;
  format = sound.Format;
}

int32_t SampleFrameCount(const TMemoryStream& buffer, const TWaveFormatEx& format) {
  const int64_t frameSize = int64_t(format.nChannels) * format.wBitsPerSample / 8;
  // A missing file leaves the record empty: it counts no frames.
  if (frameSize == 0) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(buffer.Size()) / frameSize);
}

int32_t WaveSampleCount(const std::string& fileName) {
  TMemoryStream buffer;
  TWaveFormatEx format;
  LoadWave(fileName, buffer, format);
  return SampleFrameCount(buffer, format);
}

void MixWaveInto(TMemoryStream& destination, TMemoryStream& source, const TWaveFormatEx& format,
                 int32_t offset) {
  const int64_t frameSize = int64_t(format.nChannels) * format.wBitsPerSample / 8;
  if (frameSize == 0) throw TUserError("Cannot mix a sound whose format has no sample frames");
  const int64_t byteOffset = int64_t(offset) * frameSize;
  if (byteOffset < 0) return;
  const size_t n = source.Size() / 2;
  const uint64_t end = std::max<uint64_t>(uint64_t(byteOffset) + 2 * uint64_t(n), destination.Size());
  // The data chunk's size field is 32 bits: a longer track could never be written.
  if (end > std::numeric_limits<uint32_t>::max())
    throw TUserError("The mixed sound would be larger than a WAV file can hold");

  const size_t start = static_cast<size_t>(byteOffset);
  const size_t oldSize = destination.Size();
  // Samples that find two destination bytes are added; beyond them the destination counts as silence.
  const size_t overlap = start < oldSize ? std::min(n, (oldSize - start) / 2) : 0;
  destination.Bytes.resize(static_cast<size_t>(end));
  uint8_t* d = destination.Bytes.data() + start;
  const uint8_t* s = source.Bytes.data();
  if (&source == &destination) {
    // Mixing a buffer into itself: each sample is read before the write that could reach it.
    for (size_t k = 0; k < overlap; ++k) WriteSample16(d + 2 * k, SaturatedSum(s + 2 * k, d + 2 * k));
  } else {
    AddSamplesSaturating(d, s, overlap);
  }
  if (n > overlap) std::memmove(d + 2 * overlap, s + 2 * overlap, 2 * (n - overlap));
  source.Position = 2 * n;
}

} // namespace korvane
