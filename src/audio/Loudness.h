// The loudness and clipping report of a mixed track: EBU R128 figures through libebur128, and where the mix saturated.
#pragma once

#include "audio/Export.h"
#include "model/Numbers.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The loudness a delivery is asked to have.
enum class TLoudnessTarget { EbuR128, AtscA85, Streaming };

struct TLoudnessTargetInfo {
  TLoudnessTarget Target;
  const char* Key;      // on korvane-render's command line and in JSON: "ebu", "atsc", "streaming"
  const char* Caption;  // "-23 LUFS (EBU R128)"
  double Lufs;
};

// The targets, EBU R128 first.
std::span<const TLoudnessTargetInfo> LoudnessTargets();
const TLoudnessTargetInfo& TargetInfo(TLoudnessTarget target);
std::optional<TLoudnessTarget> TargetOfKey(std::string_view key);

// A placement sounding in a clipped stretch.
struct TSoundingPlacement {
  int32_t Frame = 0;
  int32_t Layer = 0;  // 0..9, shown as 1..10
  char Key = 0;
  bool operator==(const TSoundingPlacement&) const = default;
};

// Saturated sample frames no further apart than this make one stretch (50 ms): the stretches of a
// sound clipping on every peak of a few cycles are read as one.
constexpr uint64_t ClipJoinSamples = 2205;

// A stretch of the track in which additions saturated: sample frames FirstSample..EndSample - 1 (the
// first and last saturated there), the video frames they fall in, and the placements sounding then.
struct TClippedStretch {
  uint64_t FirstSample = 0;
  uint64_t EndSample = 0;
  uint64_t ClampedSamples = 0;  // sample frames of the stretch where an addition saturated
  int32_t FirstFrame = 0;
  int32_t LastFrame = 0;
  std::vector<TSoundingPlacement> Sounding;
};

// What the report says of a track. The loudness figures are -infinity for silence.
struct TLoudnessReport {
  double IntegratedLufs = 0;
  double RangeLu = 0;
  double TruePeakDbtp = 0;
  double SamplePeakDbfs = 0;
  uint64_t Samples = 0;  // sample frames measured
  uint64_t ClampedSamples = 0;
  std::vector<TClippedStretch> Clipped;
  // integrated - target: how much louder (above 0) or quieter than the target; NaN for silence.
  double FromTarget(TLoudnessTarget target) const;
};

// Measures a track as it is mixed (a TTrackWatch for the export or a mix without a file). The
// loudness is measured in pieces of 30 s on measuring threads of its own, each piece with the
// 300 ms before it, so that the 400 ms blocks of integrated loudness are those of the whole
// track; the 3 s blocks of the loudness range start anew in each piece. True peak is measured
// only where it could reach the highest sample peak met so far. Used on one thread (the one
// mixing); Finish waits for the measuring threads.
class TLoudnessMeter : public TTrackWatch {
public:
  TLoudnessMeter();
  ~TLoudnessMeter() override;
  TLoudnessMeter(const TLoudnessMeter&) = delete;
  TLoudnessMeter& operator=(const TLoudnessMeter&) = delete;

  void Planned(std::span<const TPlacedSound> placements, TFrameRate rate) override;
  void Mixed(const uint8_t* data, size_t size, std::span<const TClampRun> clamps) override;
  // The report once the whole track went by. Throws TUserError when libebur128 failed.
  TLoudnessReport Finish();

private:
  struct TWork;
  std::unique_ptr<TWork> Work;
};

// "01:02.345" (or "1:02:03.456" from an hour on) for a sample frame of the track.
std::string SampleTimeText(uint64_t sample);
// "-23.0 LUFS", "-inf LUFS" for silence, as the report prints its figures.
std::string LoudnessText(double value, const char* unit);
// "2.1 LU louder than the target", "1.0 LU quieter than the target", "on the target" (within
// 0.05 LU), "silent: no loudness to compare".
std::string TargetDistanceText(const TLoudnessReport& report, TLoudnessTarget target);

// The report as korvane-render prints it: a table, or JSON.
std::string LoudnessReportTable(const TLoudnessReport& report, TLoudnessTarget target);
std::string LoudnessReportJson(const TLoudnessReport& report, TLoudnessTarget target);

} // namespace korvane
