// Volume and pan envelopes: evaluation along a sound and rendering onto a stereo buffer.
#pragma once

#include "audio/MemoryStream.h"
#include "audio/Wave.h"
#include "model/Project.h"

#include <cstddef>
#include <cstdint>

namespace korvane {

// Piecewise-linear value of the envelope at x; 1 outside its segments or with fewer than 2 points.
double EnvelopeValue(const TEnvelope& envelope, double x);

// Applies the switched-on envelopes to a 16-bit stereo buffer in place.
void ApplyEnvelopes(TMemoryStream& buffer, const TWaveFormatEx& format, const TEnvelope& volume,
                    const TEnvelope& pan, bool volumeOn, bool panOn);

// Bytes first..end - 1 of what ApplyEnvelopes would make of the whole sound of soundBytes bytes,
// written to out while the sound stays as it is: a long sound can be shaped a piece at a time with
// the same result. first is a whole frame's start; end is one too, or lies in the sound's last
// partial frame or at its end (bytes after the last whole frame are copied unchanged).
void ApplyEnvelopesToRange(const uint8_t* sound, size_t soundBytes, size_t first, size_t end, uint8_t* out,
                           const TEnvelope& volume, const TEnvelope& pan, bool volumeOn, bool panOn);

// The same bytes first..end - 1 of the shaped sound (end even), added to out sample by sample with
// each sum saturated, as the mix adds a sound: one pass instead of shaping into a buffer and adding
// that.
void AddEnvelopedRange(const uint8_t* sound, size_t soundBytes, size_t first, size_t end, uint8_t* out,
                       const TEnvelope& volume, const TEnvelope& pan, bool volumeOn, bool panOn);

} // namespace korvane
