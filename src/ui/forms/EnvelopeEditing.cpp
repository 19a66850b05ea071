// The chooser and the Sound editor over a copy of one envelope.
#include "ui/forms/EnvelopeEditing.h"

#include "ui/forms/EnvelopeChooser.h"
#include "ui/forms/SoundEditor.h"

namespace korvane {

std::optional<TEnvelopeEdit> ChooseAndEditEnvelope(TEnvelopeChooser& chooser, TSoundEditor& editor,
                                                   const std::string& file, const TEnvelope& volume,
                                                   uint8_t volumeOn, const TEnvelope& pan, uint8_t panOn) {
  const TEnvelopeChoice choice = chooser.Choose();
  if (choice == TEnvelopeChoice::Cancel) return std::nullopt;
  TEnvelopeEdit edit;
  edit.Volume = choice == TEnvelopeChoice::Volume;
  // Copies: the records may change while the modal editor runs.
  edit.Points = edit.Volume ? volume : pan;
  edit.Enabled = edit.Volume ? volumeOn : panOn;
  const std::string sound = file;
  if (!editor.Edit(sound, edit.Points, edit.Enabled, edit.Volume)) return std::nullopt;
  return edit;
}

} // namespace korvane
