// TDocument: the project being edited, the one place it changes, with undo and redo and observers.
#pragma once

#include "document/History.h"
#include "model/Project.h"
#include "model/Timeline.h"
#include "video/ClipSource.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

struct TProjectFileContents;
struct TTrackSnapshot;

// What an edit changed, told to the observers once per edit. The forms redraw from this alone.
struct TDocumentChange {
  bool Frames = false;          // rows Rows.First..Rows.Last of the frame table
  TFrameRange Rows;
  bool Hotkeys = false;         // the hotkey table (and with it the envelopes of hotkeys)
  bool Markers = false;         // the markers
  bool Clip = false;            // the clip path or the frame count: everything may have changed
  bool ClipOpened = false;      // a clip was opened (or reopened by undo): its rate and length are new
  bool Title = false;           // the file name or whether there are unsaved changes
  bool History = false;         // what Undo and Redo would do
  const void* Origin = nullptr; // who asked for the edit; null for undo, redo, opening and saving
};

// The project (hotkeys, frame table, markers, clip path), the clip it names, the clip frame-rate text, the
// file it was opened from or saved to, and the history of its edits. Every change of the project
// goes through an operation here: each edit is one undoable step, and each operation tells the
// observers once what it changed. Qt-free; used on the user-interface thread (the export works on
// a snapshot, never on the document).
class TDocument {
public:
  using TObserver = std::function<void(const TDocumentChange&)>;

  TDocument() = default;
  TDocument(const TDocument&) = delete;
  TDocument& operator=(const TDocument&) = delete;

  const TProject& Project() const { return ProjectState; }
  const std::string& ClipPath() const { return ClipFile; }
  // The clip frame-rate text, as the "fps" box holds it; placements and the export convert it at
  // each use. Opening a clip sets it to the clip's rate.
  const std::string& ClipFpsText() const { return FpsText; }
  void SetClipFpsText(std::string text) { FpsText = std::move(text); }
  // The decoder of the open clip: showing a frame changes no project data.
  TClipSource& Clip() { return *Source; }
  bool ClipOpen() const { return Source->Status() == 0; }

  const std::string& FileName() const { return File; }
  bool Modified() const { return History.Modified(); }

  // Observers are called in the order added, after each change. The returned number removes one.
  int AddObserver(TObserver observer);
  void RemoveObserver(int id);

  // Timeline edits at a frame. origin is passed on in the change (the Layers dialog keeps its own
  // letter boxes as typed when it was the origin). What the model operations throw (a clip rate
  // that is not a number) is thrown again after the part already done was recorded as a step.
  void PlaceLetter(int32_t frame, char key, const void* origin = nullptr);
  // "Set": each layer's placement at the frame is replaced by its letter in `letters` (0 for none)
  // as typing it would place it; a placement whose letter stays keeps everything it had.
  void SetLayerLetters(int32_t frame, const std::array<char, LayerCount>& letters, const void* origin = nullptr);
  void RemovePlacementAt(int32_t frame, int32_t layer, const void* origin = nullptr);
  void DeleteAllAt(int32_t frame, const void* origin = nullptr);
  void ClearTimeline(int32_t firstFrame, int32_t lastFrame, const void* origin = nullptr);
  // Removes the placements that start at these cells as one edit, "Delete 3 placements"; cells
  // where no placement starts are passed over, and nothing is recorded when none does.
  void DeletePlacements(const std::vector<TPlacementAt>& starts, const void* origin = nullptr);
  // Moves the placements that start at these cells frameDelta frames and layerDelta layers, or
  // copies them there, as one edit ("Move 3 placements", "Copy 1 placement"). Each lands as typing
  // its letter there would place it, keeping its own envelopes and switches. Where CanMovePlacements
  // says they do not all fit, nothing changes and TUserError says so. Returns the new start cells.
  std::vector<TPlacementAt> MovePlacements(const std::vector<TPlacementAt>& starts, int32_t frameDelta,
                                           int32_t layerDelta, bool copy, const void* origin = nullptr);

  // Hotkey edits; an index outside the table does nothing.
  void AddHotkey(THotkey hotkey);
  // Removes the hotkey; withPlacements also removes the placements that play it, in the same edit.
  void DeleteHotkey(size_t index, bool withPlacements = false);
  // The start cells of the placements that play hotkey index (their letter finds it), in frame order.
  std::vector<TPlacementAt> PlacementsOfHotkey(size_t index) const;
  // Gives hotkey index the name, sound file, hotspot and length of `changed` (its letter and
  // envelopes stay). Its placements keep their frames, layers, envelopes and switches, their runs
  // following the new length; where a longer run would meet another sound on its layer, nothing
  // changes and TUserError names the placement.
  void EditHotkey(size_t index, const THotkey& changed);
  // Every hotkey of the sound file `missing` takes `found` (of `length` sample frames) in one edit,
  // "Locate knock.wav", their placements following as EditHotkey has them.
  void LocateSound(const std::string& missing, const std::string& found, int32_t length);
  void SetHotkeyEnvelope(size_t index, bool volume, const TEnvelope& points, uint8_t enabled);
  // The envelope of the placement whose start cell is (frame, layer); nothing unless a letter is there.
  void SetPlacementEnvelope(int32_t frame, int32_t layer, bool volume, const TEnvelope& points, uint8_t enabled);
  // Marker edits, one undoable step each ("Add marker", "Rename marker", "Move marker", "Remove
  // marker"). The markers stay in frame order, those at one frame in the order they came there, so
  // that index i names Project().Markers[i] and a move may give the marker another index. An index
  // outside the list does nothing. A frame outside the frame table, or an empty name, is refused
  // with TUserError and nothing changes.
  // Adds a marker named NextMarkerName at frame; returns its index.
  size_t AddMarker(int32_t frame, const void* origin = nullptr);
  void RenameMarker(size_t index, const std::string& name, const void* origin = nullptr);
  // Returns the marker's index at its new frame.
  size_t MoveMarker(size_t index, int32_t frame, const void* origin = nullptr);
  void RemoveMarker(size_t index, const void* origin = nullptr);

  // Replaces the hotkeys with a hotkey-set file's; the frame table stays as it is.
  void OpenHotkeySet(const std::string& fileName);
  void SaveHotkeySet(const std::string& fileName) const;

  // Opens the clip and sizes the frame table to it (an undoable step where the path or the frame
  // count changes); the clip-rate text becomes the clip's rate. When the clip cannot be opened,
  // nothing changes (the clip open before stays open) and TUserError names the file.
  void OpenClip(const std::string& path);

  // File operations; none is undoable, and opening and starting anew forget the history.
  // OpenProject replaces the project whole once the file has been read; a clip that then fails to
  // open is thrown after the project is in place.
  void OpenProject(const std::string& fileName);
  // The same for a project already read (a file's contents, a test's fixture), named fileName.
  // sizeToClip false keeps the table's length whatever the clip's (benchmarks of a long timeline
  // over a short clip).
  void OpenProjectContents(TProjectFileContents&& contents, const std::string& fileName, bool sizeToClip = true);
  // A recovery copy: opened as OpenProject does, then named originalName (empty for none) and
  // marked as unsaved.
  void OpenRecovered(const std::string& recoveryFile, const std::string& originalName);
  void SaveProject(const std::string& fileName);
  void NewProject();
  // Writes the project to fileName without naming the document after it (the recovery copy).
  void SaveCopy(const std::string& fileName) const;

  // Undo and redo, with the names of the steps they would take ("Clear timeline").
  bool CanUndo() const { return History.CanUndo(); }
  bool CanRedo() const { return History.CanRedo(); }
  std::string UndoName() const { return CanUndo() ? History.NextUndo().Name : std::string(); }
  std::string RedoName() const { return CanRedo() ? History.NextRedo().Name : std::string(); }
  void Undo();
  void Redo();
  const THistory& EditHistory() const { return History; }

  // What the export needs, copied now, so that editing may go on while it runs.
  TTrackSnapshot TrackSnapshot() const;

private:
  // Runs body as one recorded edit, then pushes the step and notifies, also when body throws.
  void Edit(const std::string& name, const void* origin, const std::function<void(TEditRecorder&)>& body);
  void RemoveAt(TEditRecorder& recorder, int32_t frame, int32_t layer);
  // TUserError unless frame is a row of the frame table.
  void CheckMarkerFrame(int32_t frame) const;
  // Gives each hotkey index the name, file, hotspot and length of its THotkey as one edit, or
  // throws before anything changes where a new run would meet another sound.
  void ReplaceHotkeys(const std::string& editName, const std::vector<std::pair<size_t, THotkey>>& changes);
  void Notify(const TDocumentChange& change);
  void ReopenClipAfterHistory();
  // Undo (backwards) or redo the next step and tell what it changed.
  void MoveThroughHistory(bool backwards);
  // Opens path in a source of its own, which replaces the current one only once it is open; a
  // failure leaves the current one open when keepOnFailure, else closes it.
  int32_t OpenClipSource(const std::string& path, bool keepOnFailure);

  TProject ProjectState;
  std::string ClipFile;
  std::string FpsText = "25";
  std::unique_ptr<TClipSource> Source = std::make_unique<TClipSource>();
  std::string File;
  THistory History;
  std::vector<std::pair<int, TObserver>> Observers;
  int NextObserverId = 1;
};

} // namespace korvane
