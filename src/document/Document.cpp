// TDocument: the edits, opening and saving, undo and redo, and telling the observers.
#include "document/Document.h"

#include "document/Track.h"
#include "model/Errors.h"
#include "model/Markers.h"
#include "model/Numbers.h"
#include "model/ProjectFile.h"
#include "video/ClipOpen.h"

#include <algorithm>
#include <exception>

namespace korvane {

namespace {

std::string LetterName(char key) { return std::string(1, key); }

std::string CountedPlacements(const char* verb, size_t count) {
  return std::string(verb) + " " + std::to_string(count) + (count == 1 ? " placement" : " placements");
}

// Each start once, in frame then layer order.
std::vector<TPlacementAt> Distinct(std::vector<TPlacementAt> starts) {
  // The starts arrive in whatever order and number the caller has them. Sorting first is what lets
  // std::unique, which drops only neighbours that are equal, remove every repeat.
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return starts;
}

} // namespace

// The number handed out is the one stored with the observer, and the counter only moves up, so a
// removed observer's number does not come to mean a later one.
int TDocument::AddObserver(TObserver observer) {
  Observers.emplace_back(NextObserverId, std::move(observer));
  return NextObserverId++;
}

void TDocument::RemoveObserver(int id) {
  // A number that matches no entry removes nothing, so removing twice does no harm.
  std::erase_if(Observers, [id](const auto& entry) { return entry.first == id; });
}

void TDocument::Notify(const TDocumentChange& change) {
  // A copy: an observer may remove itself or another while being told.
  const auto observers = Observers;
  // Since the round runs over the copy, an observer removed part-way through it is still called if
  // its turn has yet to come, and one added meanwhile first hears of the next change.
  for (const auto& [id, observer] : observers) observer(change);
}

// The frame of every undoable change: the recorder is set up before body touches the project, body
// makes its changes directly in ProjectState and ClipFile, and Finish turns the difference into a
// step. Body must hand the recorder the rows it is about to change through Touch, before changing
// them. Body runs exactly once, so callers may move values out of what it captures.
void TDocument::Edit(const std::string& name, const void* origin, const std::function<void(TEditRecorder&)>& body) {
  TEditRecorder recorder(ProjectState, ClipFile, name);
  std::exception_ptr failure;
  try {
    body(recorder);
  } catch (...) {
    // The exception is held back, not passed straight on, because body may already have changed
    // rows. Leaving here would keep those changes in the project with no step to undo them and no
    // word to the observers.
    failure = std::current_exception();
  }
  TEditStep step = recorder.Finish(ProjectState, ClipFile);
  // An edit that leaves everything as it was adds no step and tells nobody, so callers need not
  // test for that themselves.
  if (!step.ChangesNothing()) {
    TDocumentChange change;
    change.Frames = !step.Rows.empty();
    change.Rows = step.Span();
    change.Hotkeys = step.HotkeysAfter.has_value();
    change.Markers = step.MarkersAfter.has_value();
    change.Clip = step.CountBefore != step.CountAfter || step.ClipPathAfter.has_value();
    change.History = true;
    change.Origin = origin;
    // Modified is read on both sides of the push, so Title is set only when the push flips it: the
    // first edit after a save sets it, the second does not. The rest of the change is filled in
    // before the push because the step is moved away there.
    const bool wasModified = Modified();
    History.Push(std::move(step));
    change.Title = wasModified != Modified();
    Notify(change);
  }
  // The caller gets the failure last, when the history and the observers already agree with the
  // project.
  if (failure) std::rethrow_exception(failure);
}

void TDocument::PlaceLetter(int32_t frame, char key, const void* origin) {
  Edit("Place " + LetterName(key), origin, [&](TEditRecorder& recorder) {
    // The rows are worked out from the project as it stands and kept before the placing changes
    // them; after it, the recorder could no longer see the old cells. The other edits that touch
    // rows follow the same order.
    recorder.Touch(PlaceHotkeyRows(ProjectState, frame, key, FpsText));
    PlaceHotkey(ProjectState, frame, key, FpsText);
  });
}

// Meant to be called inside the body of an Edit, with that edit's recorder. It keeps the affected
// rows first and removes second, so a caller may remove several placements in a row, each worked
// out from the table the previous removal left.
void TDocument::RemoveAt(TEditRecorder& recorder, int32_t frame, int32_t layer) {
  recorder.Touch(RemovePlacementRows(ProjectState, frame, layer, FpsText));
  RemovePlacement(ProjectState, frame, layer, FpsText);
}

void TDocument::SetLayerLetters(int32_t frame, const std::array<char, LayerCount>& letters, const void* origin) {
  Edit("Set", origin, [&](TEditRecorder& recorder) {
    for (int32_t layer = 0; layer < LayerCount; ++layer) {
      // What is compared below is the hotkey each letter finds, not the letters themselves, so two
      // letters that find the same hotkey count as unchanged.
      const char key = letters[static_cast<size_t>(layer)];
      // A placement whose letter is left as it was stays as it is, its envelopes and switches
      // with it: placed again, it would take its hotkey's defaults.
      if (frame >= 0 && frame < ProjectState.FrameCount() && key != 0 && IsPlacementStart(ProjectState, {frame, layer}) &&
          FindHotkey(ProjectState, ProjectState.Frames[static_cast<size_t>(frame)][static_cast<size_t>(layer)].Key) ==
              FindHotkey(ProjectState, key))
        continue;
      // The cell is emptied before the new letter is placed, so that the old placement is not in
      // the way of the new one. Both steps work out their rows separately, as the second sees the
      // table after the first.
      RemoveAt(recorder, frame, layer);
      recorder.Touch(PlaceHotkeyRows(ProjectState, frame, key, FpsText));
      PlaceHotkey(ProjectState, frame, key, FpsText);
    }
  });
}

void TDocument::RemovePlacementAt(int32_t frame, int32_t layer, const void* origin) {
  Edit("Remove placement", origin, [&](TEditRecorder& recorder) { RemoveAt(recorder, frame, layer); });
}

void TDocument::DeleteAllAt(int32_t frame, const void* origin) {
  Edit("Delete all", origin, [&](TEditRecorder& recorder) {
    for (int32_t layer = 0; layer < LayerCount; ++layer) RemoveAt(recorder, frame, layer);
  });
}

// Removes the placements that start within the range, both ends included. A sound that starts
// before firstFrame and is still running inside the range stays, since only cells holding a letter
// are acted on. lastFrame may lie past the end of the table, whose missing rows are passed over;
// firstFrame must be 0 or more.
void TDocument::ClearTimeline(int32_t firstFrame, int32_t lastFrame, const void* origin) {
  Edit("Clear timeline", origin, [&](TEditRecorder& recorder) {
    // One pass keeps every row at once; the runs below only ever reach rows in the table.
    recorder.Touch({firstFrame, ProjectState.FrameCount() - 1});
    for (int32_t frame = firstFrame; frame <= lastFrame; ++frame)
      for (int32_t layer = 0; layer < LayerCount; ++layer)
        if (frame < ProjectState.FrameCount() && ProjectState.Frames[static_cast<size_t>(frame)][layer].Key != 0)
          RemoveAt(recorder, frame, layer);
  });
}

void TDocument::DeletePlacements(const std::vector<TPlacementAt>& starts, const void* origin) {
  // The cells are filtered before the edit begins because the edit's name carries the count: the
  // starts A, A and B, with a placement at both cells, give "Delete 2 placements".
  std::vector<TPlacementAt> found;
  for (const TPlacementAt& at : Distinct(starts))
    if (IsPlacementStart(ProjectState, at)) found.push_back(at);
  if (found.empty()) return;
  Edit(CountedPlacements("Delete", found.size()), origin, [&](TEditRecorder& recorder) {
    for (const TPlacementAt& at : found) RemoveAt(recorder, at.Frame, at.Layer);
  });
}

std::vector<TPlacementAt> TDocument::MovePlacements(const std::vector<TPlacementAt>& starts, int32_t frameDelta,
                                                    int32_t layerDelta, bool copy, const void* origin) {
  // Repeats must go before anything else: a start listed twice would be placed twice and counted
  // twice in the edit's name. The result therefore follows the sorted, distinct starts, not the
  // caller's list.
  const std::vector<TPlacementAt> moved = Distinct(starts);
  // Moving by nothing is no edit and returns the starts themselves. Copying by nothing goes on to
  // the check below, which decides whether it fits.
  if (moved.empty() || (frameDelta == 0 && layerDelta == 0 && !copy)) return moved;
  if (!CanMovePlacements(ProjectState, moved, frameDelta, layerDelta, copy, FpsText))
    throw TUserError(moved.size() == 1
                         ? "The placement does not fit there: its layer is taken or it would leave the timeline."
                         : "The placements do not fit there: a layer is taken or one would leave the timeline.");
  // The cells are copied out while they are still filled, because a move clears them before
  // anything is placed. They carry the letter and the envelopes with their switches.
  std::vector<TCell> shapes;
  shapes.reserve(moved.size());
  for (const TPlacementAt& at : moved) shapes.push_back(ProjectState.Frames[static_cast<size_t>(at.Frame)][at.Layer]);
  std::vector<TPlacementAt> landed;
  landed.reserve(moved.size());
  for (const TPlacementAt& at : moved) landed.push_back({at.Frame + frameDelta, at.Layer + layerDelta});
  Edit(CountedPlacements(copy ? "Copy" : "Move", moved.size()), origin, [&](TEditRecorder& recorder) {
    // All the placements are lifted before the first is put down, so a group may land on its own
    // old cells. With starts at frames 10 and 20 on one layer moved by 10, the first lands on
    // frame 20, which the second has already left.
    if (!copy)
      for (const TPlacementAt& at : moved) RemoveAt(recorder, at.Frame, at.Layer);
    for (size_t i = 0; i < landed.size(); ++i) {
      const TPlacementAt to = landed[i];
      const TCell& shape = shapes[i];
      recorder.Touch(PlaceHotkeyRows(ProjectState, to.Frame, shape.Key, FpsText));
      PlaceHotkeyAtLayer(ProjectState, to.Frame, to.Layer, shape.Key, FpsText);
      TCell& start = ProjectState.Frames[static_cast<size_t>(to.Frame)][to.Layer];
      // Placing by letter gives the start cell its hotkey's defaults, so the placement's own
      // envelopes and switches are written over them afterwards.
      start.Volume = shape.Volume;
      start.Pan = shape.Pan;
      start.VolumeOn = shape.VolumeOn;
      start.PanOn = shape.PanOn;
    }
  });
  return landed;
}

void TDocument::AddHotkey(THotkey hotkey) {
  // The name is built before the edit because the body moves the hotkey into the table.
  const std::string name = "Add hotkey " + LetterName(hotkey.Key);
  Edit(name, nullptr, [&](TEditRecorder&) { ProjectState.Hotkeys.push_back(std::move(hotkey)); });
}

void TDocument::DeleteHotkey(size_t index, bool withPlacements) {
  if (index >= ProjectState.Hotkeys.size()) return;
  // The start cells are gathered while the index still names this hotkey. Erasing it shifts every
  // later hotkey down by one, so an index held by a caller must be looked up again.
  const std::vector<TPlacementAt> starts = withPlacements ? PlacementsOfHotkey(index) : std::vector<TPlacementAt>();
  Edit("Delete hotkey " + LetterName(ProjectState.Hotkeys[index].Key), nullptr, [&](TEditRecorder& recorder) {
    for (const TPlacementAt& at : starts) RemoveAt(recorder, at.Frame, at.Layer);
    ProjectState.Hotkeys.erase(ProjectState.Hotkeys.begin() + static_cast<std::ptrdiff_t>(index));
  });
}

std::vector<TPlacementAt> TDocument::PlacementsOfHotkey(size_t index) const {
  std::vector<TPlacementAt> starts;
  if (index >= ProjectState.Hotkeys.size()) return starts;
  // The table turns a letter into the index of the hotkey it plays. Where several hotkeys share a
  // letter, only the one the table names has placements, and the others get an empty list.
  const std::array<int32_t, 256> table = HotkeyTable(ProjectState.Hotkeys);
  for (int32_t frame = 0; frame < ProjectState.FrameCount(); ++frame)
    for (int32_t layer = 0; layer < LayerCount; ++layer) {
      const char key = ProjectState.Frames[static_cast<size_t>(frame)][static_cast<size_t>(layer)].Key;
      // The letter goes through unsigned char because a plain char may be negative above 127 and
      // would index before the table.
      if (key != 0 && table[static_cast<unsigned char>(key)] == static_cast<int32_t>(index))
        starts.push_back({frame, layer});
    }
  return starts;
}

void TDocument::EditHotkey(size_t index, const THotkey& changed) {
  if (index >= ProjectState.Hotkeys.size()) return;
  ReplaceHotkeys("Edit hotkey " + LetterName(ProjectState.Hotkeys[index].Key), {{index, changed}});
}

// Collects a changed copy of each hotkey whose file name equals missing exactly, then leaves the
// checks and the edit to ReplaceHotkeys. If one of the longer runs does not fit, none of the
// hotkeys is changed.
void TDocument::LocateSound(const std::string& missing, const std::string& found, int32_t length) {
  std::vector<std::pair<size_t, THotkey>> changes;
  for (size_t i = 0; i < ProjectState.Hotkeys.size(); ++i) {
    if (ProjectState.Hotkeys[i].FileName != missing) continue;
    THotkey hotkey = ProjectState.Hotkeys[i];
    hotkey.FileName = found;
    hotkey.Length = length;
    changes.emplace_back(i, std::move(hotkey));
  }
  if (changes.empty()) return;
  // The edit's name shows only what follows the last slash: "sounds/knock.wav" gives "Locate
  // knock.wav".
  const size_t slash = missing.rfind('/');
  ReplaceHotkeys("Locate " + (slash == std::string::npos ? missing : missing.substr(slash + 1)), changes);
}

// Works in two passes. The first plans each change and checks its new runs without touching the
// project, so it can throw freely; the second, inside Edit, lifts all the placements, swaps the
// hotkeys and puts the placements back.
void TDocument::ReplaceHotkeys(const std::string& editName, const std::vector<std::pair<size_t, THotkey>>& changes) {
  struct TChange {
    size_t Index;
    THotkey Next;
    std::vector<TPlacementAt> Starts;
    int32_t Span = 0;
    std::vector<TCell> Shapes;
  };
  std::vector<TChange> planned;
  for (const auto& [index, changed] : changes) {
    if (index >= ProjectState.Hotkeys.size()) continue;
    // The plan starts from the hotkey as it is and takes over four fields, so the letter and
    // envelopes in changed are ignored.
    TChange change{index, ProjectState.Hotkeys[index], PlacementsOfHotkey(index), 0, {}};
    change.Next.Name = changed.Name;
    change.Next.FileName = changed.FileName;
    change.Next.HotSpot = changed.HotSpot;
    change.Next.Length = changed.Length;
    // The new length is not in the project yet, so its span is measured in a throwaway project
    // whose only hotkey, at index 0, is the changed one.
    TProject probe;
    probe.Hotkeys = {change.Next};
    change.Span = change.Starts.empty() ? 0 : PlacementSpan(probe, 0, FpsText);
    // Every new run is checked before anything changes: it may cross only its own cells.
    for (const TPlacementAt& at : change.Starts) {
      // A run covers the start row and Span rows after it, cut off at the end of the table: a
      // start at frame 10 with a span of 5 checks frames 11 to 15, or only 11 and 12 in a table of
      // 13 rows. The sum is done in 64 bits so that a very long sound cannot overflow it.
      for (int64_t frame = at.Frame + 1; frame <= int64_t{at.Frame} + change.Span && frame < ProjectState.FrameCount(); ++frame) {
        const TCell& cell = ProjectState.Frames[static_cast<size_t>(frame)][static_cast<size_t>(at.Layer)];
        // A cell with a letter is another placement's start. A busy cell whose StartFrame is this
        // placement's own belongs to its old run and may be crossed.
        if (cell.Key != 0 || (cell.Busy && cell.StartFrame != at.Frame))
          throw TUserError("The new sound is longer: " + LetterName(change.Next.Key) + " at frame " +
                           std::to_string(at.Frame) + " would run into another sound on layer " +
                           std::to_string(at.Layer + 1) + ".");
      }
      change.Shapes.push_back(ProjectState.Frames[static_cast<size_t>(at.Frame)][at.Layer]);
    }
    planned.push_back(std::move(change));
  }
  if (planned.empty()) return;
  Edit(editName, nullptr, [&](TEditRecorder& recorder) {
    // The order of the three loops matters. The old runs are removed while the table still holds
    // the old sounds, and the placing comes after the swap so that it uses the new length. Each
    // loop covers all the changes before the next begins.
    for (const TChange& change : planned)
      for (const TPlacementAt& at : change.Starts) RemoveAt(recorder, at.Frame, at.Layer);
    for (const TChange& change : planned) ProjectState.Hotkeys[change.Index] = change.Next;
    for (const TChange& change : planned)
      for (size_t i = 0; i < change.Starts.size(); ++i) {
        const TPlacementAt at = change.Starts[i];
        // The last row is held to the table's end: a start at frame 95 with a span of 10 in a
        // table of 100 rows touches 95 to 99, not 105.
        recorder.Touch({at.Frame, static_cast<int32_t>(std::min<int64_t>(int64_t{at.Frame} + change.Span,
                                                                         ProjectState.FrameCount() - 1))});
        PlaceHotkeyAtLayer(ProjectState, at.Frame, at.Layer, change.Next.Key, FpsText);
        TCell& start = ProjectState.Frames[static_cast<size_t>(at.Frame)][at.Layer];
        start.Volume = change.Shapes[i].Volume;
        start.Pan = change.Shapes[i].Pan;
        start.VolumeOn = change.Shapes[i].VolumeOn;
        start.PanOn = change.Shapes[i].PanOn;
      }
  });
}

void TDocument::SetHotkeyEnvelope(size_t index, bool volume, const TEnvelope& points, uint8_t enabled) {
  if (index >= ProjectState.Hotkeys.size()) return;
  // The reference stays good through the edit because its body assigns to fields and never resizes
  // the hotkey table. Placements made earlier keep their own envelopes, as no cell is written
  // here.
  THotkey& hotkey = ProjectState.Hotkeys[index];
  Edit(std::string(volume ? "Volume" : "Pan") + " of hotkey " + LetterName(hotkey.Key), nullptr,
       [&](TEditRecorder&) {
         (volume ? hotkey.Volume : hotkey.Pan) = points;
         (volume ? hotkey.VolumeOn : hotkey.PanOn) = enabled;
       });
}

void TDocument::SetPlacementEnvelope(int32_t frame, int32_t layer, bool volume, const TEnvelope& points,
                                     uint8_t enabled) {
  if (frame < 0 || frame >= ProjectState.FrameCount() || layer < 0 || layer >= LayerCount) return;
  TCell& cell = ProjectState.Frames[static_cast<size_t>(frame)][static_cast<size_t>(layer)];
  if (cell.Key == 0) return;
  Edit(std::string(volume ? "Volume" : "Pan") + " of placement " + LetterName(cell.Key), nullptr,
       [&](TEditRecorder& recorder) {
         // One row is enough: a placement's envelopes sit in its start cell, and its run does not
         // change.
         recorder.Touch({frame, frame});
         (volume ? cell.Volume : cell.Pan) = points;
         (volume ? cell.VolumeOn : cell.PanOn) = enabled;
       });
}

void TDocument::CheckMarkerFrame(int32_t frame) const {
  const int32_t count = ProjectState.FrameCount();
  // Tested first because with no rows there is no range to name; the message below would read
  // "frames 0 to -1".
  if (count == 0) throw TUserError("A marker needs a clip: open one first.");
  if (frame < 0 || frame >= count)
    throw TUserError("A marker cannot go to frame " + std::to_string(frame) + ": the timeline holds frames 0 to " +
                     std::to_string(count - 1) + ".");
}

size_t TDocument::AddMarker(int32_t frame, const void* origin) {
  CheckMarkerFrame(frame);
  std::vector<TMarker>& markers = ProjectState.Markers;
  // The index and the name are both taken from the list before the marker joins it, and the index
  // is also the result.
  const size_t index = MarkerInsertIndex(markers, frame);
  TMarker marker{frame, NextMarkerName(markers)};
  Edit("Add marker", origin, [&](TEditRecorder&) {
    markers.insert(markers.begin() + static_cast<std::ptrdiff_t>(index), std::move(marker));
  });
  return index;
}

void TDocument::RenameMarker(size_t index, const std::string& name, const void* origin) {
  if (index >= ProjectState.Markers.size()) return;
  // A name of nothing but spaces and tabs counts as empty, like one with no characters. The index
  // is checked earlier, so a bad index returns quietly whatever the name.
  if (name.find_first_not_of(" \t") == std::string::npos) throw TUserError("A marker needs a name.");
  Edit("Rename marker", origin, [&](TEditRecorder&) { ProjectState.Markers[index].Name = name; });
}

size_t TDocument::MoveMarker(size_t index, int32_t frame, const void* origin) {
  std::vector<TMarker>& markers = ProjectState.Markers;
  if (index >= markers.size()) return index;
  CheckMarkerFrame(frame);
  // Stops here because taking the marker out and putting it back could change its place among
  // others at the same frame.
  if (markers[index].Frame == frame) return index;
  TMarker marker = markers[index];
  marker.Frame = frame;
  size_t landed = index;
  Edit("Move marker", origin, [&](TEditRecorder&) {
    // The marker is taken out before its new place is looked up, so the index counts only the
    // others. With markers at 10, 20 and 30, moving the first to 25 leaves 20 and 30 and lands it
    // at index 1; counted with itself still there, it would be 2.
    markers.erase(markers.begin() + static_cast<std::ptrdiff_t>(index));
    landed = MarkerInsertIndex(markers, frame);
    markers.insert(markers.begin() + static_cast<std::ptrdiff_t>(landed), std::move(marker));
  });
  return landed;
}

void TDocument::RemoveMarker(size_t index, const void* origin) {
  if (index >= ProjectState.Markers.size()) return;
  Edit("Remove marker", origin, [&](TEditRecorder&) {
    ProjectState.Markers.erase(ProjectState.Markers.begin() + static_cast<std::ptrdiff_t>(index));
  });
}

void TDocument::OpenHotkeySet(const std::string& fileName) {
  // The file is read before the edit begins, so one that fails to load changes nothing and leaves
  // no step. The letters in the frame table then find whatever hotkeys the new set gives them.
  std::vector<THotkey> hotkeys = LoadHotkeySetFile(fileName);
  Edit("Open hotkey set", nullptr, [&](TEditRecorder&) { ProjectState.Hotkeys = std::move(hotkeys); });
}

void TDocument::SaveHotkeySet(const std::string& fileName) const { SaveHotkeySetFile(fileName, ProjectState.Hotkeys); }

int32_t TDocument::OpenClipSource(const std::string& path, bool keepOnFailure) {
  // The same file open already stays as it is (its pictures cached).
  if (ClipOpen() && path == Source->FileName()) {
    // Even without reopening, the rate text goes back to the clip's own, replacing whatever
    // SetClipFpsText put there.
    FpsText = FrameRateToStr(ClipFrameRate(*Source));
    return Source->EndFrame();
  }
  auto fresh = std::make_unique<TClipSource>();
  TClipOpening opening;
  try {
    // The namespace is spelled out because TDocument::OpenClip would otherwise hide the free
    // function.
    opening = korvane::OpenClip(*fresh, path);
  } catch (...) {
    if (!keepOnFailure && ClipOpen()) Source->Close();
    throw;
  }
  // Reached only after a successful opening. The old source is destroyed here, so a reference
  // obtained from Clip earlier no longer holds.
  Source = std::move(fresh);
  FpsText = FrameRateToStr(opening.FrameRate);
  return opening.EndFrame;
}

void TDocument::OpenClip(const std::string& path) {
  // The source is swapped before the edit, so a clip that cannot be opened throws with the project
  // untouched. The source itself is not part of the step; undo brings an earlier clip back by its
  // path, through ReopenClipAfterHistory.
  const int32_t endFrame = OpenClipSource(path, true);
  const bool countChanges = endFrame != ProjectState.FrameCount();
  const bool pathChanges = path != ClipFile;
  if (countChanges || pathChanges) {
    Edit("Open clip", nullptr, [&](TEditRecorder& recorder) {
      // The recorder hears of the new length before the table takes it, so that rows about to be
      // cut off can still be kept.
      recorder.ResizeTo(endFrame);
      ProjectState.SetFrameCount(endFrame);
      ClipFile = path;
    });
  }
  // The clip's rate, length and picture are new even where the project stays as it was.
  TDocumentChange change;
  change.Clip = true;
  change.ClipOpened = true;
  Notify(change);
}

void TDocument::OpenProjectContents(TProjectFileContents&& contents, const std::string& fileName, bool sizeToClip) {
  ProjectState.Hotkeys = std::move(contents.Hotkeys);
  ProjectState.Frames = std::move(contents.Frames);
  ProjectState.Markers = std::move(contents.Markers);
  ClipFile = std::move(contents.AviPath);
  File = fileName;
  // The old steps describe rows and hotkeys of the project just replaced, and applying one to the
  // new project would corrupt it.
  History.Clear();
  std::exception_ptr clipFailure;
  try {
    // Sizes the table to the clip as opening it does, as part of opening the project.
    const int32_t endFrame = OpenClipSource(ClipFile, false);
    if (sizeToClip) ProjectState.SetFrameCount(endFrame);
  } catch (...) {
    // The failure waits until the observers have been told, since the project has already been
    // replaced and they would otherwise go on showing the old one.
    clipFailure = std::current_exception();
  }
  TDocumentChange change;
  change.Frames = true;
  change.Rows = {0, ProjectState.FrameCount() - 1};
  change.Hotkeys = true;
  change.Markers = true;
  change.Clip = true;
  change.ClipOpened = !clipFailure;
  change.Title = true;
  change.History = true;
  Notify(change);
  if (clipFailure) std::rethrow_exception(clipFailure);
}

void TDocument::OpenProject(const std::string& fileName) { OpenProjectContents(LoadProjectFile(fileName), fileName); }

void TDocument::OpenRecovered(const std::string& recoveryFile, const std::string& originalName) {
  // Read outside the try: a recovery file that cannot be read throws at once and leaves the
  // current project alone, while a clip that fails to open still lets the steps below run.
  TProjectFileContents contents = LoadProjectFile(recoveryFile);
  std::exception_ptr clipFailure;
  try {
    OpenProjectContents(std::move(contents), originalName);
  } catch (...) {
    clipFailure = std::current_exception();
  }
  // Must follow OpenProjectContents, which clears the history. The observers were told of the
  // title before this point, hence the second notice.
  History.ForgetSaved();
  TDocumentChange change;
  change.Title = true;
  Notify(change);
  if (clipFailure) std::rethrow_exception(clipFailure);
}

void TDocument::SaveProject(const std::string& fileName) {
  // The file is written first. If that throws, the document keeps its old name and its unsaved
  // changes still count as unsaved.
  SaveProjectFile(fileName, ProjectState, ClipFile);
  File = fileName;
  History.MarkSaved();
  TDocumentChange change;
  change.Title = true;
  Notify(change);
}

void TDocument::SaveCopy(const std::string& fileName) const { SaveProjectFile(fileName, ProjectState, ClipFile); }

void TDocument::NewProject() {
  ProjectState = TProject();
  ClipFile.clear();
  File.clear();
  FpsText = "25";
  if (ClipOpen()) Source->Close();
  History.Clear();
  TDocumentChange change;
  change.Frames = true;
  change.Hotkeys = true;
  change.Markers = true;
  change.Clip = true;
  change.Title = true;
  change.History = true;
  Notify(change);
}

// Brings the open clip in line with ClipFile, so it runs after the step has been applied. The
// clip's length is ignored here, because the step has already set the number of rows.
void TDocument::ReopenClipAfterHistory() {
  if (ClipFile.empty()) {
    if (ClipOpen()) Source->Close();
    return;
  }
  // Best effort: a clip gone from the disk leaves none open, and the timeline as undo made it.
  try {
    OpenClipSource(ClipFile, false);
  } catch (const TUserError&) {
  }
}

void TDocument::Undo() {
  if (CanUndo()) MoveThroughHistory(true);
}

void TDocument::Redo() {
  if (CanRedo()) MoveThroughHistory(false);
}

void TDocument::MoveThroughHistory(bool backwards) {
  // The step is a reference into the history, so all that is needed from it is read before
  // StepBack or StepForward moves the position.
  const TEditStep& step = backwards ? History.NextUndo() : History.NextRedo();
  const bool wasModified = Modified();
  ApplyStep(step, backwards, ProjectState, ClipFile);
  TDocumentChange change;
  change.Frames = !step.Rows.empty();
  change.Rows = step.Span();
  change.Hotkeys = (backwards ? step.HotkeysBefore : step.HotkeysAfter).has_value();
  change.Markers = (backwards ? step.MarkersBefore : step.MarkersAfter).has_value();
  // A path is present in the step only when the edit changed it, so undoing an ordinary edit
  // leaves the clip alone.
  const bool reopen = (backwards ? step.ClipPathBefore : step.ClipPathAfter).has_value();
  change.Clip = step.CountBefore != step.CountAfter || reopen;
  if (backwards)
    History.StepBack();
  else
    History.StepForward();
  if (reopen) ReopenClipAfterHistory();
  // Asked after the reopening, so it is false when the path is empty or the clip could not be
  // opened again.
  change.ClipOpened = reopen && ClipOpen();
  change.Title = wasModified != Modified();
  change.History = true;
  Notify(change);
}

TTrackSnapshot TDocument::TrackSnapshot() const { return TakeTrackSnapshot(ProjectState, FpsText, ClipFile); }

} // namespace korvane
