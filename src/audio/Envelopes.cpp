// Evaluating volume and pan envelopes and rendering them onto a stereo sample buffer.
#include "audio/Envelopes.h"

#include "audio/WaveConvert.h"

#include <limits>

namespace korvane {

namespace {

// The value of the segment from (x0, y0) with the given slope at x; the one formula both the
// plain evaluation and the renderer use, so that their results agree bit for bit.
inline double SegmentValue(double x0, double y0, double slope, double x) { return y0 + slope * (x - x0); }

bool Contains(const tpont& first, const tpont& second, double x) { return first.X <= x && x < second.X; }

// Evaluates one envelope at rising positions. The containing segments change only where x passes
// a point's X, so the winning segment and its slope are found again only there; in between the
// result is the same formula EnvelopeValue computes.
class TEnvelopeCursor {
public:
  explicit TEnvelopeCursor(const tpontok& envelope) : Envelope(envelope) {}

  double At(double x) {
    if (Envelope.size() < 2) return 1.0;
    if (x >= NextChange) Seek(x);
    return Winner ? SegmentValue(Winner->X, Winner->Y, Slope, x) : 1.0;
  }

private:
  void Seek(double x) {
    Winner = nullptr;
    NextChange = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i + 1 < Envelope.size(); ++i) {
      if (Contains(Envelope[i], Envelope[i + 1], x)) {
        Winner = &Envelope[i];
        Slope = (Envelope[i + 1].Y - Envelope[i].Y) / (Envelope[i + 1].X - Envelope[i].X);
      }
    }
    for (const tpont& point : Envelope)
      if (point.X > x && point.X < NextChange) NextChange = point.X;
  }

  const tpontok& Envelope;
  const tpont* Winner = nullptr;
  double Slope = 0;
  double NextChange = -std::numeric_limits<double>::infinity();
};

void PutSample(uint8_t* p, int16_t value) {
  p[0] = uint8_t(value);
  p[1] = uint8_t(uint16_t(value) >> 8);
}

int16_t GetSample(const uint8_t* p) { return static_cast<int16_t>(uint16_t(p[0] | p[1] << 8)); }

} // namespace

double EnvelopeValue(const tpontok& envelope, double x) {
  double result = 1.0;
  for (size_t i = 0; i + 1 < envelope.size(); ++i) {
    const tpont& a = envelope[i];
    const tpont& b = envelope[i + 1];
    if (Contains(a, b, x)) result = SegmentValue(a.X, a.Y, (b.Y - a.Y) / (b.X - a.X), x);
  }
  return result;
}

// The buffer holds engine-format samples (LoadWave makes it so), so a frame is a stereo pair of
// 4 bytes whatever the record's channel count says: a record claiming 0 or 1 channels can neither
// divide by zero nor read past the buffer.
void ApplyEnvelopes(TMemoryStream& buffer, const TWaveFormatEx& /*format*/, const tpontok& volume,
                    const tpontok& pan, bool volumeOn, bool panOn) {
  const size_t size = buffer.Size();
  const size_t frames = size / 4;
  const double total = static_cast<double>(size);
  TEnvelopeCursor volumeCursor(volume);
  TEnvelopeCursor panCursor(pan);
  uint8_t* p = buffer.Bytes.data();
  for (size_t k = 0; k < frames; ++k, p += 4) {
    const double t = static_cast<double>(4 * k) / total;
    const double d = volumeOn ? volumeCursor.At(t) : 1.0;
    const double e = panOn ? panCursor.At(t) : 1.0;
    const double left = (d * e) * GetSample(p);
    const double right = ((2 - e) * d) * GetSample(p + 2);
    PutSample(p, SaturateToSample(left));
    PutSample(p + 2, SaturateToSample(right));
  }
}

} // namespace korvane
