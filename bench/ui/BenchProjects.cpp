// Projects the editor's benchmarks share.
#include "BenchProjects.h"

#include "model/Timeline.h"

#include <random>
#include <string>

namespace korvane::bench {

void FillTwoHourTimeline(TProject& project) {
  constexpr int32_t TwoHours = 180000;
  project.Hotkeys.clear();
  for (int i = 0; i < 20; ++i) {
    THotkey h;
    h.Key = static_cast<char>('A' + i);
    h.FileName = "/nowhere/" + std::to_string(i) + ".wav";
    h.Length = 44100 * (1 + i % 3);
    project.Hotkeys.push_back(h);
  }
  project.SetFrameCount(TwoHours);
  std::mt19937 random(7);
  for (int n = 0; n < 2000; ++n)
    PlaceHotkey(project, static_cast<int32_t>(random() % TwoHours), static_cast<char>('A' + random() % 20), "25");
}

} // namespace korvane::bench
