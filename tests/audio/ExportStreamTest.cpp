// The export mixed a piece at a time: the same bytes as a plain mix of the whole track for any piece size and thread count, progress, cancelling.
#include "AudioFixtures.h"

#include "audio/Envelopes.h"
#include "audio/Export.h"
#include "audio/Loudness.h"
#include "audio/SoundCache.h"
#include "model/ProjectFile.h"
#include "model/Timeline.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <thread>

using namespace korvane;
using namespace korvane::test;
using ::testing::AllOf;
using ::testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

using TSamples = std::vector<int16_t>;  // stereo, left first

TBytes WavOf(const TSamples& samples, size_t extraBytes = 0) {
  TBytes data = Samples16(samples);
  data.insert(data.end(), extraBytes, 0x11);
  return Wav(Fmt16(1, 2, 44100, 16), data);
}

TSamples Constant(size_t frames, int16_t value) { return TSamples(2 * frames, value); }

// A sound whose every sample differs from its neighbours, so that a sample mixed at the wrong
// place or taken from the wrong part of the sound shows.
TSamples Ramp(size_t frames, int seed) {
  TSamples s(2 * frames);
  for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t((int(i) * 37 + seed * 1001) % 50000 - 25000);
  return s;
}

// The export's result worked out the plain way, from the formulas of the mix: a zero-filled track
// of frames * 176400 / fps bytes; for each frame, then each layer, the start cell's sound, shaped
// frame by frame with the envelope values when switched on, is added sample by sample at
// round(f * 44100 / fps) - HotSpot frames, each sum saturated on its own; a negative start leaves
// the sound out, a sound past the end lengthens the track.
TBytes ReferenceMix(const TProject& project, int fps, const std::map<std::string, TBytes>& soundBytes) {
  TBytes track(size_t(int64_t(project.FrameCount()) * 176400 / fps), 0);
  for (int32_t f = 0; f < project.FrameCount(); ++f) {
    for (const TCell& cell : project.Frames[size_t(f)]) {
      if (cell.Key == 0) continue;
      const int32_t index = FindHotkey(project, cell.Key);
      if (index < 0) continue;
      const THotkey& hotkey = project.Hotkeys[size_t(index)];
      const auto found = soundBytes.find(hotkey.FileName);
      if (found == soundBytes.end()) continue;
      TBytes sound = found->second;
      const size_t frames = sound.size() / 4;
      for (size_t k = 0; cell.VolumeOn || cell.PanOn ? k < frames : false; ++k) {
        const double t = double(4 * k) / double(sound.size());
        const double d = cell.VolumeOn ? EnvelopeValue(cell.Volume, t) : 1;
        const double e = cell.PanOn ? EnvelopeValue(cell.Pan, t) : 1;
        for (int channel = 0; channel < 2; ++channel) {
          uint8_t* p = &sound[4 * k + 2 * size_t(channel)];
          const double x = (channel == 0 ? d * e : (2 - e) * d) * int16_t(uint16_t(p[0] | p[1] << 8));
          const int32_t v = x > 32767.0 ? 32767 : x < -32768.0 ? -32768 : int32_t(std::nearbyint(x));
          p[0] = uint8_t(v);
          p[1] = uint8_t(uint32_t(v) >> 8);
        }
      }
      const int64_t start = int64_t(std::nearbyint(double(int64_t(f) * 44100) / fps)) - hotkey.HotSpot;
      if (start < 0) continue;
      const size_t offset = size_t(start) * 4;
      if (offset > track.size()) track.resize(offset, 0);
      for (size_t k = 0; k < sound.size() / 2; ++k) {
        const size_t at = offset + 2 * k;
        const int32_t s = int16_t(uint16_t(sound[2 * k] | sound[2 * k + 1] << 8));
        const int32_t t = at + 1 < track.size() ? int16_t(uint16_t(track[at] | track[at + 1] << 8)) : 0;
        const int32_t sum = std::clamp(s + t, -32768, 32767);
        if (at + 2 > track.size()) track.resize(at + 2);
        track[at] = uint8_t(sum);
        track[at + 1] = uint8_t(uint32_t(sum) >> 8);
      }
    }
  }
  return track;
}

struct TStreamProject {
  const char* Name;
  int Fps;
  int32_t Frames;
  // Sounds by hotkey letter: samples, odd bytes after them, hotspot, envelopes of the hotkey.
  struct TSound {
    char Key;
    TSamples Samples;
    size_t ExtraBytes = 0;
    int32_t HotSpot = 0;
  };
  std::vector<TSound> Sounds;
  // Placements: frame, letter, and envelopes switched on for this one placement.
  struct TPlace {
    int32_t Frame;
    char Key;
    TEnvelope Volume = {};
    TEnvelope Pan = {};
  };
  std::vector<TPlace> Places;
};

// Projects that put sounds across the borders between pieces wherever the pieces fall.
std::vector<TStreamProject> StreamProjects() {
  const TEnvelope steps = {{0, 1}, {0.25, 1}, {0.25, 0.5}, {0.5, 2.5}, {0.75, 0}, {1, 1}};
  const TEnvelope swing = {{0, 0}, {0.3, 2}, {0.6, 0.5}, {1, 2}};
  return {
      // +30000, +30000, -30000 in layers 1 to 3 give 2767; in the other order they would give 30000.
      // 'M' at frame 8 starts before frame 7's sounds (its hotspot moves it 2000 frames earlier),
      // but is added after them.
      {"OppositeSignsSaturateInFrameAndLayerOrder", 25, 12,
       {{'P', Constant(6000, 30000)}, {'N', Constant(5000, -30000)}, {'R', Ramp(9000, 1)},
        {'M', Constant(3000, -30000), 0, 2000}},
       {{2, 'P'}, {2, 'P'}, {2, 'N'}, {3, 'N'}, {3, 'N'}, {3, 'P'}, {3, 'R'}, {5, 'R'}, {6, 'P'}, {6, 'R'},
        {7, 'P'}, {7, 'P'}, {8, 'M'}}},
      {"EnvelopesAcrossBorders", 25, 10,
       {{'A', Ramp(7001, 2)}, {'B', Ramp(4000, 3)}},
       {{1, 'A', steps, {}}, {1, 'B', {}, swing}, {2, 'A', steps, swing}, {4, 'B'}, {4, 'A', {}, swing}}},
      {"PastTheEndAndBeforeTheStart", 25, 6,
       {{'L', Ramp(9000, 4)}, {'H', Ramp(3000, 5), 0, 2000}, {'E', Ramp(1500, 6), 0, 1764}},
       {{0, 'H'}, {1, 'E'}, {1, 'H'}, {4, 'L'}, {5, 'L', swing, {}}, {5, 'E'}}},
      // At 24 fps frame 1 starts at 1837.5 frames, rounded to 1838; frame 3 at 5512.5, to 5512.
      {"StartsThatRoundToEven", 24, 8,
       {{'A', Ramp(2500, 7)}, {'B', Constant(3000, -20000)}},
       {{1, 'A'}, {1, 'B'}, {3, 'A'}, {3, 'B'}, {5, 'A', steps, {}}, {7, 'B'}}},
      // 3 frames at 13 fps are 40707 bytes, an odd count; the sounds leave the last byte alone.
      {"OddTrackAndPartialFrames", 13, 3,
       {{'A', Ramp(2000, 8), 3}, {'B', Ramp(1001, 9), 2}},
       {{0, 'A'}, {1, 'B', swing, steps}, {1, 'A'}, {2, 'B'}}},
      // Placements sharing a sound and its envelopes across borders, beside others that differ from
      // them in one envelope only, in which envelope is on, or in the sound.
      {"SharedEnvelopesAcrossBorders", 25, 10,
       {{'A', Ramp(5000, 11)}, {'B', Ramp(5000, 12)}, {'C', Ramp(3000, 13)}},
       {{0, 'A', steps, swing}, {1, 'A', steps, swing}, {1, 'A', steps, {}}, {2, 'B', steps, swing},
        {3, 'A', steps, swing}, {3, 'A', {}, swing}, {4, 'A', steps, steps}, {4, 'C', steps, swing},
        {5, 'A', steps, swing}, {6, 'C', steps, swing}, {6, 'A', steps, steps}, {7, 'B', steps, swing}}},
      // The same odd track, lengthened to an even size by a sound reaching past its last byte.
      {"OddTrackLengthenedBySound", 13, 3,
       {{'A', Ramp(2000, 8), 3}, {'C', Ramp(3500, 10)}},
       {{1, 'A'}, {2, 'C', steps, {}}, {2, 'A'}}},
  };
}

struct TStreamTuning {
  const char* Name;
  size_t ChunkBytes;
  int MixThreads;
  size_t CacheBudget;
  size_t ShapedBytes = TExportTuning{}.ShapedBytes;
};

const TStreamTuning StreamTunings[] = {
    {"OneFramePieces", 4, 0, TSoundCache::DefaultBudgetBytes},
    {"OddSizedPiecesOneThread", 1004, 0, TSoundCache::DefaultBudgetBytes},
    {"OddSizedPiecesTwoMixers", 1004, 2, TSoundCache::DefaultBudgetBytes},
    {"PiecesOfOneMixerNoCacheRoom", 4096, 1, 0},
    // Every placement shaped as it is added; shaped sounds of 20000 bytes kept two at a time.
    {"NoShapedSoundsKept", 1004, 2, TSoundCache::DefaultBudgetBytes, 0},
    {"FewShapedSoundsKept", 1004, 2, TSoundCache::DefaultBudgetBytes, 40000},
    {"Defaults", TExportTuning{}.ChunkBytes, -1, TSoundCache::DefaultBudgetBytes},
};

class ExportStreamTest : public ::testing::Test {
protected:
  TTempDir dir;
  TProject project;
  std::map<std::string, TBytes> soundBytes;  // each file's data chunk
  std::string out = dir.Path("out.wav");

  void Build(const TStreamProject& p) {
    project = TProject{};
    soundBytes.clear();
    for (const auto& sound : p.Sounds) {
      THotkey h;
      h.Key = sound.Key;
      h.FileName = dir.Path(std::string(p.Name) + "-" + sound.Key + ".wav");
      h.HotSpot = sound.HotSpot;
      h.Length = static_cast<int32_t>(sound.Samples.size() / 2);
      WriteBytes(h.FileName, WavOf(sound.Samples, sound.ExtraBytes));
      TBytes data;
      for (int16_t s : sound.Samples) AppendLE(data, uint16_t(s), 2);
      data.insert(data.end(), sound.ExtraBytes, 0x11);
      soundBytes[h.FileName] = data;
      project.Hotkeys.push_back(h);
    }
    project.SetFrameCount(p.Frames);
    // Each placement goes into the first layer free at its frame, as typed letters do; the span
    // does not matter to the export, which only reads the start cells.
    for (const auto& place : p.Places) {
      TFrameRow& row = project.Frames[size_t(place.Frame)];
      const auto free = std::find_if(row.begin(), row.end(), [](const TCell& c) { return c.Key == 0; });
      ASSERT_NE(free, row.end());
      free->Key = place.Key;
      free->Volume = place.Volume;
      free->Pan = place.Pan;
      free->VolumeOn = !place.Volume.empty();
      free->PanOn = !place.Pan.empty();
    }
  }

  TBytes Data() {
    const TBytes file = ReadBytes(out);
    EXPECT_GE(file.size(), 46u);
    return TBytes(file.begin() + 46, file.end());
  }
  size_t FilesInDir() { return static_cast<size_t>(std::distance(fs::directory_iterator(dir.Path("")), {})); }
  static TExportTuning ExportTuningOf(const TStreamTuning& tuning) {
    TExportTuning t;
    t.ChunkBytes = tuning.ChunkBytes;
    t.MixThreads = tuning.MixThreads;
    t.ShapedBytes = tuning.ShapedBytes;
    return t;
  }
};

} // namespace

TEST_F(ExportStreamTest, EveryPieceSizeAndThreadCountGivesThePlainMix) {
  for (const TStreamProject& p : StreamProjects()) {
    Build(p);
    const TBytes expected = ReferenceMix(project, p.Fps, soundBytes);
    for (const TStreamTuning& tuning : StreamTunings) {
      TSoundCache cache(tuning.CacheBudget);
      const TExportTuning t = ExportTuningOf(tuning);
      ASSERT_TRUE(ExportWav(project, std::to_string(p.Fps), out, {}, &cache, t));
      const TBytes data = Data();
      EXPECT_EQ(data.size(), expected.size()) << p.Name << " " << tuning.Name;
      EXPECT_TRUE(data == expected) << p.Name << " " << tuning.Name;
      const TBytes file = ReadBytes(out);
      EXPECT_EQ(AsSamples(TBytes(file.begin() + 4, file.begin() + 8)),
                AsSamples(TBytes{uint8_t(data.size() + 38), uint8_t((data.size() + 38) >> 8),
                                 uint8_t((data.size() + 38) >> 16), 0}))
          << "RIFF size";
    }
  }
}

// Watched for the loudness report, the export notes where it saturates and still writes the same
// bytes: placements shaped whole, shaped as they are added and unshaped, on every piece size.
TEST_F(ExportStreamTest, AWatchedExportGivesThePlainMix) {
  for (const TStreamProject& p : StreamProjects()) {
    Build(p);
    const TBytes expected = ReferenceMix(project, p.Fps, soundBytes);
    for (const TStreamTuning& tuning : StreamTunings) {
      TSoundCache cache(tuning.CacheBudget);
      const TExportTuning t = ExportTuningOf(tuning);
      TLoudnessMeter meter;
      ASSERT_TRUE(ExportWav(project, std::to_string(p.Fps), out, {}, &cache, t, &meter));
      EXPECT_TRUE(Data() == expected) << p.Name << " " << tuning.Name;
      EXPECT_EQ(meter.Finish().Samples, expected.size() / 4) << p.Name << " " << tuning.Name;
    }
  }
}

// korvane-render's way: the start cells read back from the saved project, for the timeline's own
// length, a shorter one (the placements beyond it are left out, as rows beyond a clip's end are)
// and a longer one.
TEST_F(ExportStreamTest, StartCellsFromTheFileGiveThePlainMix) {
  for (const TStreamProject& p : StreamProjects()) {
    Build(p);
    SaveProjectFile(dir.Path("p.krv"), project, "");
    const TProjectStartCells read = LoadProjectStartCells(dir.Path("p.krv"));
    for (const int32_t frames : {p.Frames, p.Frames - 3, p.Frames + 5}) {
      TProject cut = project;
      cut.SetFrameCount(frames);
      TExportTuning t;
      t.ChunkBytes = 1004;
      ASSERT_TRUE(ExportWav(read.Hotkeys, frames, read.Starts, std::to_string(p.Fps), out, {}, nullptr, t));
      EXPECT_TRUE(Data() == ReferenceMix(cut, p.Fps, soundBytes)) << p.Name << " " << frames << " frames";
    }
  }
}

// The film's way: the planned track handed over piece by piece instead of written, the same bytes
// as the plain mix in pieces of the tuning's size, its length known before the first piece; a sink
// that answers false stops the mixing there.
TEST_F(ExportStreamTest, TrackMixHandsOverThePlainMixPieceByPiece) {
  for (const TStreamProject& p : StreamProjects()) {
    Build(p);
    SaveProjectFile(dir.Path("p.krv"), project, "");
    const TProjectStartCells read = LoadProjectStartCells(dir.Path("p.krv"));
    const TBytes expected = ReferenceMix(project, p.Fps, soundBytes);
    for (const int threads : {0, 2}) {
      TExportTuning t;
      t.ChunkBytes = 1004;
      t.MixThreads = threads;
      TTrackMix track(t);
      ASSERT_TRUE(track.Plan(read.Hotkeys, p.Frames, read.Starts, std::to_string(p.Fps)));
      EXPECT_EQ(track.Bytes(), expected.size()) << p.Name;
      TBytes mixed;
      std::vector<size_t> sizes;
      ASSERT_TRUE(track.Mix([&](const uint8_t* data, size_t size) {
        mixed.insert(mixed.end(), data, data + size);
        sizes.push_back(size);
        return true;
      }));
      EXPECT_TRUE(mixed == expected) << p.Name << ", " << threads << " mixing threads";
      for (size_t k = 0; k + 1 < sizes.size(); ++k) EXPECT_EQ(sizes[k], 1004u) << p.Name << " piece " << k;

      size_t pieces = 0;
      EXPECT_FALSE(track.Mix([&](const uint8_t*, size_t) { return ++pieces < 2; })) << p.Name;
      EXPECT_EQ(pieces, 2u) << p.Name;
    }
  }
}

// Values worked out by hand from the layout, beside the comparison with the plain mix.
TEST_F(ExportStreamTest, HandWorkedSamples) {
  Build(StreamProjects()[0]);
  TExportTuning t;
  t.ChunkBytes = 1004;
  t.MixThreads = 2;
  ASSERT_TRUE(ExportWav(project, "25", out, {}, nullptr, t));
  const std::vector<int16_t> s = AsSamples(Data());
  // Frame 2 starts at sample frame 3528, frame 3 at 5292; 'P' lasts 6000 frames, 'N' 5000.
  EXPECT_EQ(s[2 * 3528], 2767) << "30000 + 30000 saturates, then - 30000";
  EXPECT_EQ(s[2 * 3528 - 1], 0);
  // From frame 3 on, three more sounds: N, N, P in layers 1 to 3 and R in layer 4, after 2767.
  const int32_t afterFrame3 = std::clamp(std::clamp(std::clamp(2767 - 30000, -32768, 32767) - 30000, -32768, 32767) + 30000, -32768, 32767);
  EXPECT_EQ(afterFrame3, -2768);
  const int16_t ramp0 = int16_t((1 * 1001) % 50000 - 25000);
  EXPECT_EQ(s[2 * 5292], std::clamp(afterFrame3 + ramp0, -32768, 32767));
  // At frame 7 (sample frame 12348) the 'R' of frames 3, 5 and 6 and the 'P' of frame 6 sum to
  // -1855 - 12927 + 30000 + 6537 = 21755; the two 'P' of frame 7 saturate, and 'M', which began at
  // 14112 - 2000 = 12112, is added after them.
  EXPECT_EQ(s[2 * 12348], 2767);

  // The 24 fps project: the first sound begins at sample frame 1838 (1837.5 rounded to even).
  Build(StreamProjects()[3]);
  ASSERT_TRUE(ExportWav(project, "24", out, {}, nullptr, t));
  const std::vector<int16_t> s24 = AsSamples(Data());
  EXPECT_EQ(s24[2 * 1837 + 1], 0);
  EXPECT_NE(s24[2 * 1838], 0);
}

TEST_F(ExportStreamTest, ProgressCountsTheFileOnTheCallingThread) {
  Build(StreamProjects()[1]);
  for (int threads : {0, 2}) {
    std::vector<std::pair<int64_t, int64_t>> calls;
    bool otherThread = false;
    const auto caller = std::this_thread::get_id();
    TExportTuning t;
    t.ChunkBytes = 4096;
    t.MixThreads = threads;
    ASSERT_TRUE(ExportWav(project, "25", out, [&](int64_t done, int64_t total) {
      calls.emplace_back(done, total);
      otherThread |= std::this_thread::get_id() != caller;
      return true;
    }, nullptr, t));
    const int64_t size = static_cast<int64_t>(fs::file_size(out));
    EXPECT_FALSE(otherThread);
    ASSERT_FALSE(calls.empty());
    const auto known = std::find_if(calls.begin(), calls.end(), [](const auto& c) { return c.second != 0; });
    EXPECT_EQ(known - calls.begin(), 2) << "one call with total 0 for each of the two sounds loaded";
    ASSERT_NE(known, calls.end());
    EXPECT_EQ(*known, std::make_pair(int64_t{0}, size));
    for (auto c = known + 1; c != calls.end(); ++c) {
      EXPECT_EQ(c->second, size);
      EXPECT_GT(c->first, (c - 1)->first);
      EXPECT_LE(c->first - (c - 1)->first, 46 + 4096);
    }
    EXPECT_EQ(calls.back(), std::make_pair(size, size));
  }
}

TEST_F(ExportStreamTest, CancellingLeavesTheTargetExactlyAsItWas) {
  Build(StreamProjects()[1]);
  const TBytes old = {'o', 'l', 'd', 0, 1, 2};
  struct Case {
    const char* name;
    bool (*stop)(int64_t done, int64_t total, int call);
  } cases[] = {
      {"at the first call", [](int64_t, int64_t, int) { return true; }},
      {"before the first byte", [](int64_t, int64_t total, int) { return total > 0; }},
      {"half-way", [](int64_t done, int64_t total, int) { return total > 0 && 2 * done >= total; }},
      {"after the last byte", [](int64_t done, int64_t total, int) { return total > 0 && done == total; }},
  };
  for (int threads : {0, 2})
    for (const Case& c : cases) {
      WriteBytes(out, old);
      const size_t files = FilesInDir();
      TExportTuning t;
      t.ChunkBytes = 4096;
      t.MixThreads = threads;
      int call = 0;
      bool calledAfterCancel = false, cancelled = false;
      const bool written = ExportWav(project, "25", out, [&](int64_t done, int64_t total) {
        calledAfterCancel |= cancelled;
        cancelled = c.stop(done, total, call++);
        return !cancelled;
      }, nullptr, t);
      EXPECT_FALSE(written) << c.name;
      EXPECT_FALSE(calledAfterCancel) << c.name;
      EXPECT_EQ(ReadBytes(out), old) << c.name << ", " << threads << " mixing threads";
      EXPECT_EQ(FilesInDir(), files) << c.name << ": no temporary file left";
    }
  // Without a file before, a cancelled export leaves none.
  fs::remove(out);
  EXPECT_FALSE(ExportWav(project, "25", out, [](int64_t done, int64_t total) { return 2 * done < total || !total; }));
  EXPECT_FALSE(fs::exists(out));
}

// A sound that changes on disk after the file's length was fixed cannot be mixed: the export fails
// naming it and leaves the target and the folder as they were, whichever thread found it.
TEST_F(ExportStreamTest, SoundChangedDuringTheExportFailsAndKeepsTheOldFile) {
  TStreamProject p{"Changing", 25, 20, {{'A', Ramp(1000, 1)}}, {{0, 'A'}, {19, 'A'}}};
  for (int threads : {0, 2}) {
    Build(p);
    const TBytes old = {'o', 'l', 'd'};
    WriteBytes(out, old);
    const size_t files = FilesInDir();
    TSoundCache noRoom(0);  // nothing is kept, so the second placement loads the file again
    TExportTuning t;
    t.ChunkBytes = 4096;
    t.MixThreads = threads;
    const std::string& sound = project.Hotkeys[0].FileName;
    bool changed = false;
    const std::string error = ErrorOf([&] {
      ExportWav(project, "25", out, [&](int64_t done, int64_t total) {
        if (!changed && total > 0 && 4 * done >= total) {
          WriteBytes(sound, WavOf(Ramp(1200, 2)));
          changed = true;
        }
        return true;
      }, &noRoom, t);
    });
    EXPECT_THAT(error, AllOf(HasSubstr(sound), HasSubstr("changed"))) << threads;
    EXPECT_EQ(ReadBytes(out), old);
    EXPECT_EQ(FilesInDir(), files);
  }
}
