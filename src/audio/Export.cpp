// The WAV export: the mix of every placement, written as a RIFF "WAVE" file in one piece.
#include "audio/Export.h"

#include "audio/Envelopes.h"
#include "audio/RiffRWInt.h"
#include "audio/Wave.h"
#include "audio/WaveConvert.h"
#include "model/Errors.h"
#include "model/FileIO.h"
#include "model/Numbers.h"
#include "model/Timeline.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <map>
#include <optional>

namespace korvane {

namespace {

TWaveFormatEx OutputFormat() {
  TWaveFormatEx f = EngineWaveFormat();
  f.cbSize = WaveFormatExSize;  // the record's own size, as the files this program writes have always held
  return f;
}

bool IsExistingFile(const std::string& name) {
  struct stat info {};
  return !name.empty() && ::stat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// A sound loaded once per export; absent when its file does not exist.
struct TLoadedSound {
  TMemoryStream Samples;
  TWaveFormatEx Format;
};

class TSoundCache {
public:
  TLoadedSound* Get(const std::string& fileName) {
    auto found = Sounds.find(fileName);
    if (found == Sounds.end()) {
      std::optional<TLoadedSound> sound;
      if (IsExistingFile(fileName)) {
        sound.emplace();
        LoadWave(fileName, sound->Samples, sound->Format);
      }
      found = Sounds.emplace(fileName, std::move(sound)).first;
    }
    return found->second ? &*found->second : nullptr;
  }

private:
  std::map<std::string, std::optional<TLoadedSound>> Sounds;
};

// FindHotkey for every byte at once: the table does not change during an export.
std::array<int32_t, 256> HotkeyByLetter(const TProject& project) {
  std::array<int32_t, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = FindHotkey(project, static_cast<char>(c));
  return table;
}

int32_t CheckedFps(std::string_view fpsText) {
  const int32_t fps = StrToInt(fpsText);
  if (fps == 0) throw TUserError("Division by zero");
  if (fps < 0)
    throw TUserError("Cannot export at a negative frame rate (" + std::to_string(fps) +
                     " frames per second); set the clip's frame rate first.");
  return fps;
}

} // namespace

void ExportWav(const TProject& project, std::string_view fpsText, const std::string& fileName,
               const TExportProgress& progress) {
  const TWaveFormatEx outputFormat = OutputFormat();
  std::shared_ptr<IRiffRW> riff = CreateRiffRW();
  riff->SetRiffType(MakeChunkType("WAVE"));
  const auto formatBytes = FormatBytes(outputFormat);
  riff->AddChunk(MakeChunkType("fmt ")).Write(formatBytes.data(), formatBytes.size());
  TMemoryStream& output = riff->AddChunk(MakeChunkType("data"));

  const int32_t fps = CheckedFps(fpsText);
  const int32_t frameCount = project.FrameCount();
  const int64_t outputBytes = int64_t{frameCount} * outputFormat.nAvgBytesPerSec / fps;
  if (outputBytes > int64_t{UINT32_MAX})
    throw TUserError("The sound track of " + std::to_string(frameCount) + " frames at " + std::to_string(fps) +
                     " frames per second is too long for a WAV file (at most 4 GB).");
  output.SetSize(static_cast<size_t>(outputBytes));

  const std::array<int32_t, 256> hotkeyOf = HotkeyByLetter(project);
  TSoundCache sounds;
  TMemoryStream scratch;
  for (int32_t f = 0; f < frameCount; ++f) {
    if (progress && f % 1000 == 0) progress(f, frameCount);
    for (const treteg& cell : project.Frames[static_cast<size_t>(f)]) {
      if (cell.Key == 0) continue;
      const int32_t index = hotkeyOf[static_cast<uint8_t>(cell.Key)];
      if (index < 0) continue;
      const thotkey& hotkey = project.Hotkeys[static_cast<size_t>(index)];
      TLoadedSound* sound = sounds.Get(hotkey.FileName);
      if (!sound) continue;

      TMemoryStream* source = &sound->Samples;
      if (cell.VolumeOn || cell.PanOn) {
        scratch.Bytes = sound->Samples.Bytes;
        ApplyEnvelopes(scratch, sound->Format, cell.Volume, cell.Pan, cell.VolumeOn, cell.PanOn);
        source = &scratch;
      }
      const int64_t start =
          RoundTiesEven(static_cast<double>(int64_t{f} * sound->Format.nSamplesPerSec) / fps) - hotkey.HotSpot;
      if (start < 0) continue;  // a sound that would begin before the track is left out whole
      if (start > INT32_MAX || static_cast<uint64_t>(start) * outputFormat.nBlockAlign + source->Size() > UINT32_MAX)
        throw TUserError("The sound track is too long for a WAV file (at most 4 GB).");
      MixWaveInto(output, *source, sound->Format, static_cast<int32_t>(start));
    }
  }
  if (progress) progress(frameCount, frameCount);

  ReplaceFile(fileName, [&](const std::string& writeName) { riff->SaveToFile(writeName); });
}

} // namespace korvane
