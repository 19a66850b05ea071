// TLayerPlaySwitches: the ten layers' "play" switches, which playback hears and every view of them shows.
#pragma once

#include "model/Project.h"

#include <array>
#include <cstddef>
#include <functional>
#include <vector>

namespace korvane {

// Whether each layer is heard in playback (the export hears all). The one copy of the switches:
// the Layers dialog's boxes and the timeline's layer headers show it and set it, and are told of
// every change, so that they stay in step. Not saved. User-interface thread.
class TLayerPlaySwitches {
public:
  using TObserver = std::function<void()>;

  bool On(int layer) const { return layer >= 0 && layer < LayerCount && Heard[static_cast<size_t>(layer)]; }
  const std::array<bool, LayerCount>& All() const { return Heard; }
  // Sets one switch; the observers hear of it only when it changed.
  void Set(int layer, bool on) {
    if (layer < 0 || layer >= LayerCount || Heard[static_cast<size_t>(layer)] == on) return;
    Heard[static_cast<size_t>(layer)] = on;
    for (const TObserver& observer : Observers) observer();
  }
  void AddObserver(TObserver observer) { Observers.push_back(std::move(observer)); }

private:
  std::array<bool, LayerCount> Heard{true, true, true, true, true, true, true, true, true, true};
  std::vector<TObserver> Observers;
};

} // namespace korvane
