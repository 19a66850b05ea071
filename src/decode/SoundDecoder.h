// Decoding the first sound stream of any file FFmpeg reads into blocks of interleaved samples.
#pragma once

#include "model/Errors.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace korvane {

// How the samples of a decoded block are stored, each in the host's byte order. Unsigned 8-bit
// samples are centred on 128; floating-point ones run from -1 to 1.
enum class TDecodedKind { UInt8, Int16, Int32, Int64, Float32, Float64 };

// A block's samples: interleaved frames of one or two channels (of a sound with more, the first
// two) at SampleRate frames a second.
struct TDecodedFormat {
  TDecodedKind Kind = TDecodedKind::Int16;
  uint16_t Channels = 2;
  uint32_t SampleRate = 0;
  // The length of the whole sound as the file states it, in seconds; 0 when it does not say. A
  // hint for sizing buffers, never to be trusted further.
  double Seconds = 0;
  bool operator==(const TDecodedFormat&) const = default;
};

// Receives the decoded blocks in order. The samples are valid during the call only. A format may
// change between blocks (a stream of chained parts); what it throws ends the decoding.
using TDecodedBlockSink = std::function<void(const TDecodedFormat& format, const uint8_t* samples, size_t frames)>;

// Why a file could not be decoded, in words that end the sentence "Cannot load "<file>": ...".
// Recognized tells whether FFmpeg knew the file's format at all.
class TDecodeError : public TUserError {
public:
  TDecodeError(const std::string& why, bool recognized) : TUserError(why), Recognized(recognized) {}
  bool Recognized;
};

// Decodes the first (best) sound stream of fileName from its start to its end, passing every
// block to sink; the decoder's own start and end trimming (encoder delay, padding) applies, as in
// FFmpeg's own tools. The result is the same on every run and processor: decoders that compute
// in floating point run only FFmpeg's routines for the vector instructions every processor of the
// architecture has (SSE2 on x86-64), never the later ones (AVX, FMA), which round differently;
// integer decoders such as FLAC's give the same samples with any routines and keep them all. Damaged packets are skipped as FFmpeg's tools skip them. Throws
// TDecodeError when the file cannot be opened, holds no sound, has no decoder, cannot be read
// to its end or yields nothing but errors. FFmpeg reads the file, and any file a playlist names,
// through descriptors opened here so that no read waits: a pipe, a device, or a file of the system
// whose reads wait, throws TSpecialFileError (of model/FileIO.h) at once. Any thread; calls on
// several threads at once are safe.
void DecodeSoundFile(const std::string& fileName, const TDecodedBlockSink& sink);

} // namespace korvane
