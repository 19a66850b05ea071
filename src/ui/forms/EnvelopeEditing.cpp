// The chooser and the Sound editor over a copy of one record's envelope.
#include "ui/forms/EnvelopeEditing.h"

#include "model/Project.h"
#include "ui/forms/EnvelopeChooser.h"
#include "ui/forms/SoundEditor.h"

namespace korvane {

namespace {

template <class TRecord>
void ChooseAndEdit(TEnvelopeChooser& chooser, TSoundEditor& editor, const std::string& file,
                   const std::function<TRecord*()>& locate) {
  if (!locate()) return;
  const TEnvelopeChoice choice = chooser.Choose();
  if (choice == TEnvelopeChoice::Cancel) return;
  const bool volume = choice == TEnvelopeChoice::Volume;
  const TRecord* before = locate();
  if (!before) return;
  TEnvelope points = volume ? before->Volume : before->Pan;
  uint8_t enabled = volume ? before->VolumeOn : before->PanOn;
  if (!editor.Edit(file, points, enabled, volume)) return;
  TRecord* record = locate();
  if (!record) return;
  (volume ? record->Volume : record->Pan) = std::move(points);
  (volume ? record->VolumeOn : record->PanOn) = enabled;
}

} // namespace

void ChooseAndEditEnvelope(TEnvelopeChooser& chooser, TSoundEditor& editor, const std::string& file,
                           const std::function<THotkey*()>& locate) {
  ChooseAndEdit(chooser, editor, file, locate);
}

void ChooseAndEditEnvelope(TEnvelopeChooser& chooser, TSoundEditor& editor, const std::string& file,
                           const std::function<TCell*()>& locate) {
  ChooseAndEdit(chooser, editor, file, locate);
}

} // namespace korvane
