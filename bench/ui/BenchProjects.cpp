// Projects the editor's benchmarks share.
#include "BenchProjects.h"

#include "model/Timeline.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace korvane::bench {

void FillTwoHourTimeline(TProject& project) {
  constexpr int32_t TwoHours = 180000;
  project.Hotkeys.clear();
  for (int i = 0; i < 20; ++i) {
    THotkey h;
    h.Key = static_cast<char>('A' + i);
    h.FileName = "/nowhere/" + std::to_string(i) + ".wav";
    // The lengths cycle through 44100, 88200 and 132300 samples, so hotkey 4 (i % 3 = 1) gets
    // 88200.
    h.Length = 44100 * (1 + i % 3);
    project.Hotkeys.push_back(h);
  }
  project.SetFrameCount(TwoHours);
  // The fixed seed gives the same sequence of draws on each run, so timings compare like with
  // like.
  std::mt19937 random(7);
  for (int n = 0; n < 2000; ++n)
    PlaceHotkey(project, static_cast<int32_t>(random() % TwoHours), static_cast<char>('A' + random() % 20), "25");
}

test::TBytes DecayingTone(double seconds, double pitch) {
  const size_t frames = static_cast<size_t>(seconds * 44100);
  std::vector<int16_t> samples(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / 44100;
    // The envelope starts at 1 and only falls, so values stay within 30000 and fit int16_t; after
    // one second it is about 0.05, a peak near 1500.
    const auto v = static_cast<int16_t>(30000 * std::exp(-3 * t) * std::sin(2 * M_PI * pitch * t));
    // Left and right samples alternate, hence two per frame.
    samples[2 * i] = samples[2 * i + 1] = v;
  }
  return test::PcmWav(samples);
}

} // namespace korvane::bench
