// Evaluating volume and pan envelopes and rendering them onto a stereo sample buffer.
#include "audio/Envelopes.h"

#include "audio/SampleIO.h"
#include "audio/WaveConvert.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace korvane {

namespace {

// The value of the segment from (x0, y0) with the given slope at x; the one formula both the
// plain evaluation and the renderer use, so that their results agree bit for bit.
inline double SegmentValue(double x0, double y0, double slope, double x) { return y0 + slope * (x - x0); }

bool Contains(const TEnvelopePoint& first, const TEnvelopePoint& second, double x) { return first.X <= x && x < second.X; }

// One envelope over a stretch of rising positions in which no point's X is passed: the same
// segments contain every position of the stretch, so the one that wins, and its slope, hold for
// the whole stretch and the value is the formula EnvelopeValue computes. Where no segment wins,
// the stretch is the flat line 1 + 0 * (x - 0), exactly 1 for every position in 0..1, so that
// one formula without a branch serves every frame.
struct TEnvelopeStretch {
  double X0 = 0, Y0 = 1, Slope = 0;
  double End = std::numeric_limits<double>::infinity();  // the first X beyond the stretch's start

  double At(double x) const { return SegmentValue(X0, Y0, Slope, x); }
};

TEnvelopeStretch StretchAt(const TEnvelope& envelope, bool on, double x) {
  TEnvelopeStretch stretch;
  if (!on || envelope.size() < 2) return stretch;
  for (size_t i = 0; i + 1 < envelope.size(); ++i) {
    const TEnvelopePoint& a = envelope[i];
    const TEnvelopePoint& b = envelope[i + 1];
    if (Contains(a, b, x)) {
      stretch.X0 = a.X;
      stretch.Y0 = a.Y;
      stretch.Slope = (b.Y - a.Y) / (b.X - a.X);
    }
  }
  for (const TEnvelopePoint& point : envelope)
    if (point.X > x && point.X < stretch.End) stretch.End = point.X;
  return stretch;
}

// What becomes of a shaped sample: stored over the output, or added to it saturating as the mix
// adds a sound.
enum class TOutput { Store, Add };

template <TOutput Output>
void PutSample(uint8_t* out, int16_t value) {
  if constexpr (Output == TOutput::Store) {
    WriteSample16(out, value);
  } else {
    uint8_t bytes[2];
    WriteSample16(bytes, value);
    WriteSample16(out, SaturatedSum(out, bytes));
  }
}

template <TOutput Output>
void RenderFrame(const uint8_t* in, uint8_t* out, double x, const TEnvelopeStretch& volume,
                 const TEnvelopeStretch& pan) {
  const double d = volume.At(x);
  const double e = pan.At(x);
  const double left = (d * e) * ReadSample16(in);
  const double right = ((2 - e) * d) * ReadSample16(in + 2);
  PutSample<Output>(out, SaturateToSample(left));
  PutSample<Output>(out + 2, SaturateToSample(right));
}

// Renders frames k to last - 1 of a stretch, read from in and put to out (which may be the same
// bytes); returns last. Two frames at a time with SSE2, which every x86-64 processor has: each lane
// does the scalar steps in the same order, and the conversion to integer rounds ties to even as
// RoundTiesEven does (the default rounding mode).
template <TOutput Output>
int64_t RenderStretch(const uint8_t* in, uint8_t* out, int64_t k, int64_t last, double total,
                      const TEnvelopeStretch& volume, const TEnvelopeStretch& pan) {
#ifdef __SSE2__
  if (k + 2 <= last) {
    const __m128d totalV = _mm_set1_pd(total);
    const __m128d vx0 = _mm_set1_pd(volume.X0), vy0 = _mm_set1_pd(volume.Y0), vs = _mm_set1_pd(volume.Slope);
    const __m128d px0 = _mm_set1_pd(pan.X0), py0 = _mm_set1_pd(pan.Y0), ps = _mm_set1_pd(pan.Slope);
    const __m128d two = _mm_set1_pd(2.0), high = _mm_set1_pd(32767.0), low = _mm_set1_pd(-32768.0);
    const __m128d step = _mm_set1_pd(8.0);
    __m128d byte = _mm_set_pd(double(4 * (k + 1)), double(4 * k));  // exact: below 2^53
    for (; k + 2 <= last; k += 2, in += 8, out += 8) {
      const __m128d x = _mm_div_pd(byte, totalV);
      byte = _mm_add_pd(byte, step);
      const __m128d d = _mm_add_pd(vy0, _mm_mul_pd(vs, _mm_sub_pd(x, vx0)));
      const __m128d e = _mm_add_pd(py0, _mm_mul_pd(ps, _mm_sub_pd(x, px0)));
      // Samples L0 R0 L1 R1, sign-extended to 32 bits, then regrouped as L0 L1 and R0 R1.
      __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
      s = _mm_srai_epi32(_mm_unpacklo_epi16(s, s), 16);
      s = _mm_shuffle_epi32(s, _MM_SHUFFLE(3, 1, 2, 0));
      const __m128d l = _mm_cvtepi32_pd(s);
      const __m128d r = _mm_cvtepi32_pd(_mm_srli_si128(s, 8));
      __m128d left = _mm_mul_pd(_mm_mul_pd(d, e), l);
      __m128d right = _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(two, e), d), r);
      // NaN becomes 0; the rest is saturated (min and max keep the bounds exact) and rounded.
      left = _mm_andnot_pd(_mm_cmpunord_pd(left, left), _mm_max_pd(_mm_min_pd(left, high), low));
      right = _mm_andnot_pd(_mm_cmpunord_pd(right, right), _mm_max_pd(_mm_min_pd(right, high), low));
      const __m128i both = _mm_unpacklo_epi32(_mm_cvtpd_epi32(left), _mm_cvtpd_epi32(right));
      __m128i shaped = _mm_packs_epi32(both, both);
      if constexpr (Output == TOutput::Add)
        shaped = _mm_adds_epi16(shaped, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), shaped);
    }
  }
#endif
  for (; k < last; ++k, in += 4, out += 4)
    RenderFrame<Output>(in, out, static_cast<double>(4 * k) / total, volume, pan);
  return k;
}

// Renders frames first to last - 1 of a sound of total bytes, read from in (frame first) and put to
// out. The frames are taken in stretches over which neither envelope passes a point, each frame
// with the formulas of EnvelopeValue in the same order; where a stretch starts changes no frame's
// value, so any part of a sound renders to the same bytes as in the whole.
template <TOutput Output>
void RenderFrames(const uint8_t* in, uint8_t* out, int64_t first, int64_t last, double total,
                  const TEnvelope& volume, const TEnvelope& pan, bool volumeOn, bool panOn) {
  auto position = [total](int64_t k) { return static_cast<double>(4 * k) / total; };
  int64_t k = first;
  while (k < last) {
    const double t = position(k);
    const TEnvelopeStretch d = StretchAt(volume, volumeOn, t);
    const TEnvelopeStretch e = StretchAt(pan, panOn, t);
    // The stretch ends at the first frame whose position reaches either envelope's next point.
    const double end = std::min(d.End, e.End);
    int64_t stop = last;
    if (end * total / 4 < static_cast<double>(last)) {
      stop = std::max<int64_t>(k + 1, static_cast<int64_t>(end * total / 4));
      while (stop > k + 1 && position(stop - 1) >= end) --stop;
      while (stop < last && position(stop) < end) ++stop;
    }
    k = RenderStretch<Output>(in + 4 * (k - first), out + 4 * (k - first), k, stop, total, d, e);
  }
}

// The sound's frames that lie in bytes first..end - 1, rendered to out; then the bytes after the
// last whole frame that lie in the range, unchanged.
template <TOutput Output>
void RenderRange(const uint8_t* sound, size_t soundBytes, size_t first, size_t end, uint8_t* out,
                 const TEnvelope& volume, const TEnvelope& pan, bool volumeOn, bool panOn) {
  const size_t frames = soundBytes / 4;
  assert(first % 4 == 0 && first <= end && end <= soundBytes && (end % 4 == 0 || end >= 4 * frames));
  const int64_t lastFrame = static_cast<int64_t>(std::min(frames, end / 4));
  const int64_t firstFrame = static_cast<int64_t>(first / 4);
  if (lastFrame > firstFrame)
    RenderFrames<Output>(sound + first, out, firstFrame, lastFrame, static_cast<double>(soundBytes), volume, pan,
                         volumeOn, panOn);
  const size_t rest = std::max(first, 4 * frames);
  if (end > rest) {
    if constexpr (Output == TOutput::Store)
      std::memcpy(out + (rest - first), sound + rest, end - rest);
    else
      AddSamplesSaturating(out + (rest - first), sound + rest, (end - rest) / 2);
  }
}

} // namespace

double EnvelopeValue(const TEnvelope& envelope, double x) {
  double result = 1.0;
  for (size_t i = 0; i + 1 < envelope.size(); ++i) {
    const TEnvelopePoint& a = envelope[i];
    const TEnvelopePoint& b = envelope[i + 1];
    if (Contains(a, b, x)) result = SegmentValue(a.X, a.Y, (b.Y - a.Y) / (b.X - a.X), x);
  }
  return result;
}

// The buffer holds engine-format samples (LoadWave makes it so), so a frame is a stereo pair of
// 4 bytes whatever the record's channel count says: a record claiming 0 or 1 channels can neither
// divide by zero nor read past the buffer.
void ApplyEnvelopes(TMemoryStream& buffer, const TWaveFormatEx& /*format*/, const TEnvelope& volume,
                    const TEnvelope& pan, bool volumeOn, bool panOn) {
  const int64_t frames = static_cast<int64_t>(buffer.Size() / 4);
  uint8_t* bytes = buffer.Bytes.data();
  RenderFrames<TOutput::Store>(bytes, bytes, 0, frames, static_cast<double>(buffer.Size()), volume, pan, volumeOn,
                               panOn);
}

void ApplyEnvelopesToRange(const uint8_t* sound, size_t soundBytes, size_t first, size_t end, uint8_t* out,
                           const TEnvelope& volume, const TEnvelope& pan, bool volumeOn, bool panOn) {
  RenderRange<TOutput::Store>(sound, soundBytes, first, end, out, volume, pan, volumeOn, panOn);
}

void AddEnvelopedRange(const uint8_t* sound, size_t soundBytes, size_t first, size_t end, uint8_t* out,
                       const TEnvelope& volume, const TEnvelope& pan, bool volumeOn, bool panOn) {
  RenderRange<TOutput::Add>(sound, soundBytes, first, end, out, volume, pan, volumeOn, panOn);
}

} // namespace korvane
