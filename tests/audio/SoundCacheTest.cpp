// The sound cache: a file is loaded once until it changes, missing files and folders, load errors, the budget, threads.
#include "AudioFixtures.h"

#include "audio/SoundCache.h"

#include <atomic>
#include <filesystem>
#include <thread>

using namespace korvane;
using namespace korvane::test;

namespace {

namespace fs = std::filesystem;

int16_t FirstSample(const TCachedSound& sound) { return AsSamples(sound.Samples.Bytes).at(0); }

class SoundCacheTest : public ::testing::Test {
protected:
  TTempDir dir;

  std::string Write(const std::string& name, const TBytes& bytes) {
    const std::string path = dir.Path(name);
    WriteBytes(path, bytes);
    return path;
  }
};

} // namespace

TEST_F(SoundCacheTest, FileIsLoadedOnceUntilItsTimeOrSizeChanges) {
  TSoundCache cache;
  const std::string path = Write("a.wav", ConstantWav(10, 7));
  const auto first = cache.Get(path);
  ASSERT_TRUE(first);
  EXPECT_EQ(FirstSample(*first), 7);
  EXPECT_EQ(first->Samples.Size(), 40u);
  EXPECT_EQ(first->Format.nChannels, 2);

  // Other bytes of the same size under the same modification time are not read again: what was
  // loaded is given out, which shows that the file was not read a second time.
  const auto written = fs::last_write_time(path);
  WriteBytes(path, ConstantWav(10, 8));
  fs::last_write_time(path, written);
  EXPECT_EQ(cache.Get(path), first);

  fs::last_write_time(path, written + std::chrono::seconds(1));
  const auto second = cache.Get(path);
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(FirstSample(*second), 8);
  EXPECT_EQ(FirstSample(*first), 7) << "a sound given out stays as it was";

  // Another size under the same time is another version too.
  WriteBytes(path, ConstantWav(12, 9));
  fs::last_write_time(path, written + std::chrono::seconds(1));
  const auto third = cache.Get(path);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->Samples.Size(), 48u);

  cache.Clear();
  const auto fourth = cache.Get(path);
  EXPECT_NE(fourth, third);
  EXPECT_EQ(fourth->Samples.Bytes, third->Samples.Bytes);
}

TEST_F(SoundCacheTest, MissingFilesAndFoldersGiveNothingAndBadFilesAnErrorNamingThem) {
  TSoundCache cache;
  EXPECT_EQ(cache.Get(""), nullptr);
  EXPECT_EQ(cache.Get(dir.Path("none.wav")), nullptr);
  EXPECT_EQ(cache.Get(dir.Path("")), nullptr) << "a folder";

  const std::string gone = Write("gone.wav", ConstantWav(4, 1));
  ASSERT_TRUE(cache.Get(gone));
  fs::remove(gone);
  EXPECT_EQ(cache.Get(gone), nullptr) << "a file removed after it was loaded";

  const std::string noData = Write("nodata.wav", Riff("WAVE", Chunk("fmt ", Fmt16(1, 2, 44100, 16))));
  EXPECT_THAT(ErrorOf([&] { cache.Get(noData); }), LoadMessage(noData, NoDataChunk));
  // An AVI clip chosen as a sound: what the New hotkey dialog, playback and the export are told.
  const std::string clip = Write("clip.avi", Riff("AVI ", Chunk("LIST", {'h', 'd', 'r', 'l'})));
  EXPECT_THAT(ErrorOf([&] { cache.Get(clip); }), LoadMessage(clip, "it is not a sound file: it holds video (it is an AVI clip)"));
}

TEST_F(SoundCacheTest, LeastRecentlyUsedSoundsBeyondTheBudgetAreDropped) {
  // Each sound's 40,000 bytes of samples and its bookkeeping: two fit in the budget, three do not.
  TSoundCache cache(100000);
  const std::string a = Write("a.wav", ConstantWav(10000, 1));
  const std::string b = Write("b.wav", ConstantWav(10000, 2));
  const std::string c = Write("c.wav", ConstantWav(10000, 3));
  const auto soundA = cache.Get(a);
  const auto soundB = cache.Get(b);
  EXPECT_EQ(cache.Get(a), soundA) << "a is now the most recently used";
  cache.Get(c);
  EXPECT_EQ(cache.Get(a), soundA) << "a was kept";
  const auto soundB2 = cache.Get(b);
  EXPECT_NE(soundB2, soundB) << "b, the least recently used, was dropped and is loaded again";
  EXPECT_EQ(FirstSample(*soundB), 2) << "a dropped sound still held stays valid";
  EXPECT_EQ(soundB2->Samples.Bytes, soundB->Samples.Bytes);

  // A sound larger than the whole budget is given out but not kept.
  TSoundCache tiny(1000);
  const auto big = tiny.Get(a);
  ASSERT_TRUE(big);
  EXPECT_NE(tiny.Get(a), big);
}

TEST_F(SoundCacheTest, ThreadsShareOneCache) {
  std::vector<std::string> files;
  for (int i = 0; i < 6; ++i) files.push_back(Write("s" + std::to_string(i) + ".wav", ConstantWav(5000, 100 + i)));
  TSoundCache cache(3 * 20000 + 3000);  // about half of them: sounds are dropped and loaded again
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        const size_t which = static_cast<size_t>((i * 7 + t) % 6);
        const auto sound = cache.Get(files[which]);
        if (!sound || sound->Samples.Size() != 20000 || FirstSample(*sound) != 100 + static_cast<int>(which)) ++wrong;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}
