// Choosing and editing one envelope of a hotkey or a placement: the chooser, then the Sound editor.
#pragma once

#include "model/Project.h"

#include <cstdint>
#include <optional>
#include <string>

namespace korvane {

class TEnvelopeChooser;
class TSoundEditor;

// An envelope as the user left it with OK: which one, its points and its "Enable" switch.
struct TEnvelopeEdit {
  bool Volume = true;
  TEnvelope Points;
  uint8_t Enabled = 0;
};

// Shows the Volume/Pan chooser, then the Sound editor over file's waveform on a copy of the chosen
// envelope (volume, or pan, with its switch). Returns the edit on OK, nothing for Cancel; the
// caller asks the document to store it. User-interface thread.
std::optional<TEnvelopeEdit> ChooseAndEditEnvelope(TEnvelopeChooser& chooser, TSoundEditor& editor,
                                                   const std::string& file, const TEnvelope& volume,
                                                   uint8_t volumeOn, const TEnvelope& pan, uint8_t panOn);

// The same for a record with Volume, Pan, VolumeOn and PanOn (a hotkey's defaults, a start cell).
template <class TRecord>
std::optional<TEnvelopeEdit> ChooseAndEditEnvelope(TEnvelopeChooser& chooser, TSoundEditor& editor,
                                                   const std::string& file, const TRecord& record) {
  return ChooseAndEditEnvelope(chooser, editor, file, record.Volume, record.VolumeOn, record.Pan, record.PanOn);
}

inline std::optional<TEnvelopeEdit> ChooseAndEditEnvelope(TEnvelopeChooser& chooser, TSoundEditor& editor,
                                                          const THotkey& hotkey) {
  return ChooseAndEditEnvelope(chooser, editor, hotkey.FileName, hotkey);
}

} // namespace korvane
