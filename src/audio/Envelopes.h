// Volume and pan envelopes: evaluation along a sound and rendering onto a stereo buffer.
#pragma once

#include "audio/MemoryStream.h"
#include "audio/Wave.h"
#include "model/Project.h"

namespace korvane {

// Piecewise-linear value of the envelope at x; 1 outside its segments or with fewer than 2 points.
double EnvelopeValue(const tpontok& envelope, double x);

// Applies the switched-on envelopes to a 16-bit stereo buffer in place.
void ApplyEnvelopes(TMemoryStream& buffer, const TWaveFormatEx& format, const tpontok& volume,
                    const tpontok& pan, bool volumeOn, bool panOn);

} // namespace korvane
