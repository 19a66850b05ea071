// The chooser and the Sound editor over a copy of one record's envelope.
#include "ui/EnvelopeChoice.h"

#include "model/Project.h"
#include "ui/Forms.h"
#include "ui/Unit7.h"
#include "ui/soundu.h"

namespace korvane {

namespace {

template <class TRecord>
void ChooseAndEdit(const std::string& file, const std::function<TRecord*()>& locate) {
  // The record is looked up again after each dialog instead of keeping a pointer across it; if it
  // can no longer be found, the edit ends with nothing written.
  if (!Form7 || !locate()) return;
  const TEnvelopeChoice choice = Form7->Choose();
  if (choice == TEnvelopeChoice::Cancel) return;
  const bool volume = choice == TEnvelopeChoice::Volume;
  const TRecord* before = locate();
  if (!before) return;
  // The editor works on these copies, so when EditEnvelope returns false the record stays as it
  // was. Only the chosen envelope, volume or pan, and its switch are written back.
  tpontok points = volume ? before->Volume : before->Pan;
  uint8_t enabled = volume ? before->VolumeOn : before->PanOn;
  if (!EditEnvelope(file, points, enabled, volume)) return;
  TRecord* record = locate();
  if (!record) return;
  (volume ? record->Volume : record->Pan) = std::move(points);
  (volume ? record->VolumeOn : record->PanOn) = enabled;
}

} // namespace

void ChooseAndEditEnvelope(const std::string& file, const std::function<thotkey*()>& locate) {
  ChooseAndEdit(file, locate);
}

void ChooseAndEditEnvelope(const std::string& file, const std::function<treteg*()>& locate) {
  ChooseAndEdit(file, locate);
}

} // namespace korvane
