// Choosing and editing one envelope of a hotkey or a placement: the chooser, then the Sound editor.
#pragma once

#include <functional>
#include <string>

namespace korvane {

class TEnvelopeChooser;
class TSoundEditor;
struct THotkey;
struct TCell;

// Shows the Volume/Pan chooser, then edits the chosen envelope of the record that `locate` finds
// (a hotkey's defaults or a placement's start cell) over file's waveform. The editor works on a
// copy; on OK the copy is stored into the record `locate` finds afterwards, if it still exists.
void ChooseAndEditEnvelope(TEnvelopeChooser& chooser, TSoundEditor& editor, const std::string& file,
                           const std::function<THotkey*()>& locate);
void ChooseAndEditEnvelope(TEnvelopeChooser& chooser, TSoundEditor& editor, const std::string& file,
                           const std::function<TCell*()>& locate);

} // namespace korvane
