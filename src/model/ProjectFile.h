// The project file and the hotkey-set file: their byte layouts, all-or-nothing reading and safe saving.
#pragma once

#include "model/Project.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvane {

// Everything a project file holds, parsed whole before anything in the open project changes.
struct TProjectFileContents {
  std::vector<THotkey> Hotkeys;
  std::string AviPath;
  TFrameTable Frames;
  std::vector<TMarker> Markers;
};

// A placement as the project file holds it: its start cell (the cell whose Key is set) and where.
struct TStartCell {
  int32_t Frame = 0;
  int32_t Layer = 0;
  TCell Cell;
};

// What rendering needs of a project file: everything but the cells in which no placement starts.
struct TProjectStartCells {
  std::vector<THotkey> Hotkeys;
  std::string AviPath;
  int32_t FrameCount = 0;
  std::vector<TStartCell> Starts;  // in frame, then layer order
  std::vector<TMarker> Markers;
};

// The layout of the markers section, which follows the frame table of a project with markers (one
// without writes none, and so the bytes it always had):
//   the tag "MRKS"; int32 the byte count of the rest of the section; int32 the marker count M;
//   M markers in frame order, each int32 frame (0 or more), int32 name length n, n bytes of name.
// Nothing may follow it.
inline constexpr char MarkersSectionTag[4] = {'M', 'R', 'K', 'S'};

// The bytes of a project file / hotkey-set file. TUserError when a text is longer than 255 bytes.
std::vector<uint8_t> ProjectFileBytes(const TProject& project, const std::string& aviPath);
std::vector<uint8_t> HotkeySetFileBytes(const std::vector<THotkey>& hotkeys);

// Parse file bytes; `fileName` names the file in the message of a file that ends early or whose
// counts cannot be right. A hotkey-set file's bytes after the last hotkey are ignored (a project
// file is a hotkey-set file too); after a project's frame table nothing but a whole markers section
// is taken, so that nothing a file holds is lost unseen by a save that leaves it out.
TProjectFileContents ParseProjectFile(std::span<const uint8_t> bytes, const std::string& fileName);
std::vector<THotkey> ParseHotkeySetFile(std::span<const uint8_t> bytes, const std::string& fileName);

// Save through a temporary file, so a failed save leaves the old file intact.
void SaveProjectFile(const std::string& fileName, const TProject& project, const std::string& aviPath);

// A project copied by the cells of its frame table that hold anything (start cells and the Busy
// cells of their runs): quick to take on the user-interface thread however long the clip, and
// saved elsewhere to the very bytes the whole project saves to.
struct TProjectRows {
  std::vector<THotkey> Hotkeys;
  int32_t FrameCount = 0;
  std::vector<TStartCell> Cells;  // in frame then layer order; every other cell is empty
  std::vector<TMarker> Markers;
};
TProjectRows TakeProjectRows(const TProject& project);
void SaveProjectFile(const std::string& fileName, const TProjectRows& project, const std::string& aviPath);
void SaveHotkeySetFile(const std::string& fileName, const std::vector<THotkey>& hotkeys);

// Read and parse; nothing of the caller's changes when these throw.
TProjectFileContents LoadProjectFile(const std::string& fileName);
std::vector<THotkey> LoadHotkeySetFile(const std::string& fileName);

// Reads a project file as LoadProjectFile does, refusing the same files with the same messages, but
// a window of windowBytes at a time and keeping only the start cells: memory follows the number of
// placements, not the file's size or the timeline's length. (Tests choose tiny windows.)
TProjectStartCells LoadProjectStartCells(const std::string& fileName, size_t windowBytes = size_t{64} << 10);

} // namespace korvane
