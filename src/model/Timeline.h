// Timeline editing: finding a hotkey by its letter, placing and removing placements on the frame table.
#pragma once

#include "model/Project.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// The rows First..Last of the frame table; empty when Last < First.
struct TFrameRange {
  int32_t First = 0;
  int32_t Last = -1;
  bool Empty() const { return Last < First; }
  bool operator==(const TFrameRange&) const = default;
};

// Index of the last hotkey whose Key equals ch, "a"-"z" matching "A"-"Z"; -1 when none does.
int32_t FindHotkey(const std::vector<THotkey>& hotkeys, char ch);
int32_t FindHotkey(const TProject& project, char ch);

// FindHotkey for every byte at once, for loops over many cells while the hotkeys stay as they are.
std::array<int32_t, 256> HotkeyTable(const std::vector<THotkey>& hotkeys);

// The span s of a placement of hotkey h: it covers frames f to f+s. fpsText is the clip frame-rate
// box's text, converted here by StrToFrameRate (TUserError when it holds no rate).
int32_t PlacementSpan(const TProject& project, int32_t h, std::string_view fpsText);

// True when layer L is Busy in any frame f..f+s that lies in the table; false for a negative s.
bool IsLayerBusy(const TProject& project, int32_t f, int32_t s, int32_t L);

// The rows PlaceHotkey(project, f, ch, fpsText) may write, worked out before it runs, so that a
// caller can keep them first: f..f+s within the table, or none where it would do nothing. Throws
// where PlaceHotkey would, before anything changes.
TFrameRange PlaceHotkeyRows(const TProject& project, int32_t f, char ch, std::string_view fpsText);

// Places the hotkey with letter ch at frame f in the first layer free over its whole span.
// Does nothing for the byte 0, an unknown letter, a frame outside the table or no free layer.
// Returns the rows it wrote (empty when it did nothing).
TFrameRange PlaceHotkey(TProject& project, int32_t f, char ch, std::string_view fpsText);

// Clears the placement whose start cell is (f, L); does nothing unless that cell's letter finds a
// hotkey. The run is recomputed from fpsText and the hotkey's Length; a longer run than the placed
// one stops at the first cell that is not Busy with StartFrame f, so other placements are never cut.
// Returns the rows it wrote (empty when it did nothing).
TFrameRange RemovePlacement(TProject& project, int32_t f, int32_t L, std::string_view fpsText);

// The rows RemovePlacement(project, f, L, fpsText) may write, worked out before it runs: f..f+s
// within the table, or none. Throws where RemovePlacement would, before anything changes.
TFrameRange RemovePlacementRows(const TProject& project, int32_t f, int32_t L, std::string_view fpsText);

// Places the hotkey with letter ch at frame f in layer L, as PlaceHotkey would had it chosen L; the
// caller has made sure that L is free over the span. Does nothing where PlaceHotkey would do nothing.
TFrameRange PlaceHotkeyAtLayer(TProject& project, int32_t f, int32_t L, char ch, std::string_view fpsText);

// The sound files of the hotkeys that cannot be found (gone, renamed, a folder, no read rights),
// each once, in hotkey order; playedOnly keeps those of hotkeys some placement plays.
std::vector<std::string> MissingSoundFiles(const TProject& project, bool playedOnly);
// The same over hotkeys, keeping those whose letter one of the placements' keys finds.
std::vector<std::string> MissingSoundFiles(const std::vector<THotkey>& hotkeys, const std::vector<char>& placedKeys);

// The placements whose letter finds no hotkey: silent, drawn as such.
int64_t UnboundPlacementCount(const TProject& project);

// A placement named by its start cell.
struct TPlacementAt {
  int32_t Frame = 0;
  int32_t Layer = 0;
  bool operator==(const TPlacementAt&) const = default;
  auto operator<=>(const TPlacementAt&) const = default;
};

// True when (f, L) is a start cell whose letter finds a hotkey: a placement that can be removed.
bool IsPlacementStart(const TProject& project, TPlacementAt at);

// The placement that sounds in cell (f, L): its start cell, when that is a placement start.
bool FindPlacementAt(const TProject& project, int32_t f, int32_t L, TPlacementAt& start);

// Whether every placement of `moved` can go df frames later and dl layers lower (negative for
// earlier and higher) at once: each must be a placement start; its new start must lie in the table
// and its layer in 0..9, and its new layer must be free over its new span as PlaceHotkey asks of a
// layer (start cell without letter, no Busy cell), the moved ones' own cells not counting when
// they are moved rather than copied; two of them must not meet in one layer. Throws TUserError when
// fpsText is not a number. Costs the spans of the moved placements, not the table's length.
bool CanMovePlacements(const TProject& project, const std::vector<TPlacementAt>& moved, int32_t df, int32_t dl,
                       bool copy, std::string_view fpsText);

// The StartFrame stored in cell (f, L).
int32_t PlacementStart(const TProject& project, int32_t f, int32_t L);

} // namespace korvane
