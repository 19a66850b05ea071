// The film tests' project of three sounds over a clip, late-starting clip copies, and the samples of a WAV export.
#include "FilmFixtures.h"

#include "ClipMaker.h"
#include "FixtureClips.h"
#include "TestFiles.h"
#include "WavBytes.h"

#include "model/Timeline.h"
#include "video/ClipOpen.h"

#include <cstring>
#include <stdexcept>

namespace korvane::test {

namespace {

// A stereo sound whose every sample differs from its neighbours, so that a sample mixed at the
// wrong place shows.
std::string WriteSound(const TTempDir& folder, const std::string& name, size_t frames, int seed) {
  std::vector<int16_t> samples(2 * frames);
  // The values stay within -25000 to 24999, so the cast loses nothing. With seed 1 the first two
  // samples are 1001 - 25000 = -23999 and -23962: a step of 37 between neighbours, left and right
  // included, until the remainder wraps.
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>((static_cast<int>(i) * 37 + seed * 1001) % 50000 - 25000);
  const std::string path = folder.Path(name);
  WriteBytes(path, PcmWav(samples));
  return path;
}

THotkey Hotkey(char key, const std::string& file, int32_t frames, int32_t hotSpot) {
  THotkey hotkey;
  hotkey.Key = key;
  hotkey.FileName = file;
  hotkey.Length = frames;
  hotkey.HotSpot = hotSpot;
  return hotkey;
}

} // namespace

TFilmProject MakeFilmProject(const TTempDir& folder, const std::string& clipPath) {
  TFilmProject film;
  film.ClipPath = clipPath;
  TClipSource source;
  // This comes before any hotkey is placed, because the rate text and the end frame used below
  // come from the opened clip.
  const TClipOpening opening = OpenClip(source, film.Project, clipPath);
  film.FpsText = FrameRateToStr(opening.FrameRate);
  TProject& p = film.Project;
  p.Hotkeys.push_back(Hotkey('A', WriteSound(folder, "a.wav", 13230, 1), 13230, 0));
  THotkey b = Hotkey('B', WriteSound(folder, "b.wav", 4410, 2), 4410, 441);
  b.Volume = {{0, 0.25}, {0.5, 1.5}, {1, 0.75}};
  b.VolumeOn = 1;
  p.Hotkeys.push_back(b);
  p.Hotkeys.push_back(Hotkey('C', WriteSound(folder, "c.wav", 88200, 3), 88200, 0));
  PlaceHotkey(p, 0, 'A', film.FpsText);
  PlaceHotkey(p, 4, 'B', film.FpsText);
  PlaceHotkey(p, 9, 'A', film.FpsText);
  // The clip needs more than 12 frames for this to stay the last hotkey placed.
  PlaceHotkey(p, opening.EndFrame - 3, 'C', film.FpsText);
  return film;
}

std::string ClipStartingAt(const TTempDir& folder, const std::string& file, int start) {
  const clips::TClipFile clip = clips::FixtureClip(file);
  if (!clip.Status.empty()) return "";
  if (start == 0) return clip.Path;
  std::string bytes = ReadText(clip.Path);
  // Seven four-byte groups stand before it (type, handler, flags, priority with language, initial
  // frames, scale, rate), hence 7 * 4 = 28.
  constexpr size_t StartField = 28;  // dwStart in an AVI stream header
  if (!clips::PatchStreamHeader(bytes, StartField, static_cast<uint32_t>(start))) return "";
  // The name leaves out the start, so copies of one clip with different starts share a path within
  // a folder.
  const std::string path = folder.Path("late-" + file);
  WriteText(path, bytes);
  return path;
}

std::vector<int16_t> WavSamples(const std::string& path) {
  const TBytes file = ReadBytes(path);
  if (file.size() < 46) throw std::runtime_error("no WAV export at " + path);
  // The export's header takes 46 bytes: 12 for RIFF, 26 for an 18-byte format chunk, 8 for the
  // data chunk's head. Dividing before multiplying drops a partial stereo frame: 10 bytes of data
  // give 2 frames, so 4 samples.
  std::vector<int16_t> samples((file.size() - 46) / 4 * 2);
  std::memcpy(samples.data(), file.data() + 46, samples.size() * 2);
  return samples;
}

} // namespace korvane::test
