// The edit history: what each edit changed, kept as the touched rows' non-empty cells before and after.
#pragma once

#include "model/Project.h"
#include "model/Timeline.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

// The non-empty cells of some rows of the frame table, in frame then layer order. The fields are
// kept flat (20 bytes a cell); the envelopes, which only start cells carry, apart. A cell equal to
// TCell{} is empty and never kept.
class TKeptRows {
public:
  // Appends the non-empty cells of rows First..Last (all within the table) in order.
  void Keep(const TFrameTable& frames, TFrameRange rows);
  // Puts its cells back; every other cell of the rows it names must be empty already.
  void Restore(TFrameTable& frames) const;
  // Empties its cells in the table (those below its size).
  void Clear(TFrameTable& frames) const;
  void SortByFrame();
  size_t Bytes() const;
  bool operator==(const TKeptRows&) const = default;

private:
  struct TFlatCell {
    int32_t Frame = 0;
    int32_t Hotkey = 0;
    int32_t StartFrame = 0;
    char Key = 0;
    uint8_t Busy = 0;
    uint8_t VolumeOn = 0;
    uint8_t PanOn = 0;
    uint8_t Layer = 0;
    uint8_t HasEnvelopes = 0;
    bool operator==(const TFlatCell&) const = default;
  };
  struct TEnvelopes {
    size_t Cell = 0;  // index into Cells
    TEnvelope Volume;
    TEnvelope Pan;
    bool operator==(const TEnvelopes&) const = default;
  };
  std::vector<TFlatCell> Cells;
  std::vector<TEnvelopes> Envelopes;
};

// What one edit changed, enough to undo and redo it exactly. Used on one thread.
struct TEditStep {
  std::string Name;  // shown as "Undo <Name>"
  int32_t CountBefore = 0;
  int32_t CountAfter = 0;
  std::vector<TFrameRange> Rows;  // the touched rows, sorted and disjoint
  TKeptRows Before;
  TKeptRows After;
  std::optional<std::vector<THotkey>> HotkeysBefore;  // only when the edit changed the hotkeys
  std::optional<std::vector<THotkey>> HotkeysAfter;
  std::optional<std::vector<TMarker>> MarkersBefore;  // only when the edit changed the markers
  std::optional<std::vector<TMarker>> MarkersAfter;
  std::optional<std::string> ClipPathBefore;  // only when the edit changed the clip path
  std::optional<std::string> ClipPathAfter;

  size_t Bytes() const;
  // The rows the step touched as one range, for redrawing.
  TFrameRange Span() const;
  bool ChangesNothing() const;
};

// Records one edit as it runs: Touch(rows) before the edit writes them keeps their cells as they
// were; Finish() keeps them as they are after it and hands the step over.
class TEditRecorder {
public:
  TEditRecorder(const TProject& project, const std::string& clipPath, std::string name);

  void Touch(TFrameRange rows);
  // Before the frame table is resized: keeps the rows that a smaller count will drop.
  void ResizeTo(int32_t count);
  TEditStep Finish(const TProject& project, const std::string& clipPath);

private:
  const TProject& Project;
  TEditStep Step;
};

// Applies a step to the project: back to its state before the step, or forward to after it.
void ApplyStep(const TEditStep& step, bool backwards, TProject& project, std::string& clipPath);

// The steps that can be undone and redone, bounded in count and bytes: the oldest go first.
class THistory {
public:
  static constexpr size_t DefaultMaxSteps = 1000;
  static constexpr size_t DefaultMaxBytes = size_t{64} << 20;
  explicit THistory(size_t maxSteps = DefaultMaxSteps, size_t maxBytes = DefaultMaxBytes)
      : MaxSteps(maxSteps), MaxBytes(maxBytes) {}

  // Adds a step after the current position, dropping the steps that could have been redone.
  void Push(TEditStep step);
  bool CanUndo() const { return Applied > 0; }
  bool CanRedo() const { return Applied < Steps.size(); }
  const TEditStep& NextUndo() const { return Steps[Applied - 1]; }
  const TEditStep& NextRedo() const { return Steps[Applied]; }
  // Move the position once the step has been applied.
  void StepBack() { --Applied; }
  void StepForward() { ++Applied; }
  void Clear();

  // Marks the current position as the saved state; Modified() is false exactly there.
  void MarkSaved() { SavedPosition = Dropped + Applied; }
  // Forgets the saved state (a recovered project, say): modified whatever is undone.
  void ForgetSaved() { SavedPosition = SIZE_MAX; }
  bool Modified() const { return SavedPosition != Dropped + Applied; }
  size_t Bytes() const { return TotalBytes; }
  size_t StepCount() const { return Steps.size(); }
  size_t Position() const { return Applied; }  // steps applied

private:
  size_t MaxSteps;
  size_t MaxBytes;
  std::vector<TEditStep> Steps;
  size_t Applied = 0;       // steps applied: the position in the list
  size_t Dropped = 0;        // oldest steps dropped so far, so that SavedPosition stays comparable
  size_t SavedPosition = 0;  // Dropped + Applied when last saved; SIZE_MAX when unreachable
  size_t TotalBytes = 0;
};

} // namespace korvane
