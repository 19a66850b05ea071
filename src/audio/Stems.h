// Stems: one WAV file per layer that holds placements, each the WAV export of that layer alone.
#pragma once

#include "audio/Export.h"
#include "model/ProjectFile.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

class TSoundCache;

struct TStemFile {
  int32_t Layer = 0;  // 0..9
  std::string FileName;
};

// The stems of a timeline: for each layer in which a placement starts before frameCount, in layer
// order, the file folder/NAME-layer01.wav (layer 1) to NAME-layer10.wav.
std::vector<TStemFile> StemFiles(std::span<const TStartCell> starts, int32_t frameCount, const std::string& folder,
                                 const std::string& name);

// Writes each stem as ExportWav would write the timeline of its layer alone, the stems mixed side
// by side. progress is called on this thread as for ExportWav, done and total counting the bytes
// of all the files. All or nothing: every file is written beside its target first and takes its
// place only when all of them were written, so that a cancel (false) or a failure (TUserError)
// leaves every target as it was and no temporary file behind. Silent stretches of 64 KB are left
// as holes in the files (they read back as zeros). In a folder the user cannot write to, stems
// are refused with "Cannot create file <name>" rather than written in place. No stems at all (no
// layer holds placements) is a TUserError that says so.
bool ExportStems(const std::vector<THotkey>& hotkeys, int32_t frameCount, std::span<const TStartCell> starts,
                 std::string_view fpsText, const std::vector<TStemFile>& stems, const TExportProgress& progress = {},
                 TSoundCache* sounds = nullptr);

} // namespace korvane
