// Tests of the RIFF chunk list: chunk operations, loading, saving and what survives failures.
#include "AudioFixtures.h"

#include "audio/RiffFile.h"

#include <gmock/gmock.h>

#include <csignal>
#include <sys/resource.h>

using namespace korvane;
using namespace korvane::test;
using ::testing::HasSubstr;

namespace {

// Checks the RIFF chunk list by building files byte by byte, loading or saving them in a temporary
// folder, and comparing chunk types, stream bytes and failure messages. Most tests share one
// fixture, which holds a new, empty list for each test and turns a failed load into its message,
// so a test can check both what was reported and what the list still holds. Parameterized tests
// cut a file at chosen bytes or vary what follows an odd chunk, and a process-wide file size limit
// stops saves part-way. Tests that need big-endian state, cut-short marks or header-only loading
// use the concrete TRiffFile.
const TChunkType Fmt = MakeChunkType("fmt ");
const TChunkType Data = MakeChunkType("data");
const TChunkType Wave = MakeChunkType("WAVE");

// Returns a copy of the stream's bytes, whatever its Position, so a comparison covers the whole
// content.
TBytes StreamBytes(IRiffFile& riff, int32_t index) { return riff.GetChunkData(index).Bytes; }

class RiffFileTest : public ::testing::Test {
protected:
  TTempDir Dir;
  // Held through the interface. Tests that ask for IsCutShort or IsBigEndian downcast it with an
  // unchecked static_cast, so CreateRiffFile has to go on returning a TRiffFile.
  std::shared_ptr<IRiffFile> List = CreateRiffFile();

  // Writes bytes to a file and loads it; returns the failure message or "".
  std::string LoadBytes(const TBytes& bytes) {
    // The name is the same on each call, so a later load in one test replaces the earlier file.
    // RiffTruncationTest opens "in.riff" again by this name after LoadBytes returns.
    const std::string path = Dir.Path("in.riff");
    WriteBytes(path, bytes);
    return ErrorOf([&] { List->LoadFromFile(path); });
  }
};

TEST_F(RiffFileTest, NewObjectIsEmptyAndSavesAsTwelveBytes) {
  EXPECT_EQ(List->GetRiffType(), (TChunkType{0, 0, 0, 0}));
  EXPECT_EQ(List->GetChunkCount(), 0);
  List->SaveToFile(Dir.Path("empty.riff"));
  // The size field counts what follows the first 8 bytes. With no chunks that is just the form
  // type, four zero bytes here, hence 12 - 8 = 4.
  EXPECT_EQ(ReadBytes(Dir.Path("empty.riff")), (TBytes{'R', 'I', 'F', 'F', 4, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(RiffFileTest, TwelveByteFileLoadsFormTypeAndNoChunks) {
  EXPECT_EQ(LoadBytes({'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}), "");
  EXPECT_EQ(List->GetRiffType(), MakeChunkType("AVI "));
  EXPECT_EQ(List->GetChunkCount(), 0);
}

TEST_F(RiffFileTest, HeaderIsNeitherCheckedNorUsed) {
  TBytes bytes = Riff("WAVE", Chunk("abcd", {1, 2, 3}));
  // Overwrites the id and the size but not the form type at byte 8. The size becomes 0x7fffffff in
  // a file of 23 bytes, so a loader that trusted either field would fail or look for more chunks.
  std::memcpy(bytes.data(), "JUNK\xff\xff\xff\x7f", 8);
  EXPECT_EQ(LoadBytes(bytes), "");
  ASSERT_EQ(List->GetChunkCount(), 1);
  EXPECT_EQ(StreamBytes(*List, 0), (TBytes{1, 2, 3}));
}

// A file of two chunks ("one " at byte 12, "two " at byte 22) cut after `keep` bytes.
struct TTruncation {
  // Bytes kept of the whole file, which has 12 + 10 + 9 = 31.
  size_t keep;
  const char* message;
  // Chunks read completely before the cut. They stay in the list although the load fails.
  int32_t chunksLeft;
  // True once the cut lies beyond byte 12, so the form type was read and has replaced the earlier
  // one.
  bool typeRead;
};

class RiffTruncationTest : public RiffFileTest, public ::testing::WithParamInterface<TTruncation> {};

TEST_P(RiffTruncationTest, FailsWithItsMessageAndKeepsWhatWasRead) {
  const TTruncation& c = GetParam();
  TBytes chunks = Chunk("one ", {7, 8});
  Append(chunks, Chunk("two ", {9}));
  TBytes bytes = Riff("WAVE", chunks);
  bytes.resize(c.keep);
  // A recognisable earlier type shows whether the failed load got as far as replacing it.
  List->SetRiffType(MakeChunkType("OLD "));
  EXPECT_THAT(LoadBytes(bytes), RiffMessage(c.message));
  EXPECT_EQ(List->GetChunkCount(), c.chunksLeft);
  EXPECT_EQ(List->GetRiffType(), c.typeRead ? Wave : MakeChunkType("OLD "));
  if (c.chunksLeft > 0) {
    EXPECT_EQ(StreamBytes(*List, 0), (TBytes{7, 8}));
  }
  // The walk over the headers alone fails alike.
  TRiffFile headers;
  EXPECT_THAT(ErrorOf([&] { headers.LoadHeadersFromFile(Dir.Path("in.riff")); }), RiffMessage(c.message));
  EXPECT_EQ(headers.GetChunkCount(), c.chunksLeft);
}

// Cuts fall at or near the start of a field and on its last byte, so a field that is wholly absent
// and one that is partly there give the same message. 12 and 22 are not among them, because a file
// that ends between chunks is complete. Cuts inside chunk data are not either, since such a chunk
// loads with the bytes that remain.
INSTANTIATE_TEST_SUITE_P(Cuts, RiffTruncationTest,
                         ::testing::Values(TTruncation{0, "Can't read riff header", 0, false},
                                           TTruncation{7, "Can't read riff header", 0, false},
                                           TTruncation{8, "Can't read riff type", 0, false},
                                           TTruncation{11, "Can't read riff type", 0, false},
                                           TTruncation{13, "Can't read chunk type", 0, true},
                                           TTruncation{15, "Can't read chunk type", 0, true},
                                           TTruncation{16, "Can't read chunk size", 0, true},
                                           TTruncation{19, "Can't read chunk size", 0, true},
                                           TTruncation{23, "Can't read chunk type", 1, true},
                                           TTruncation{25, "Can't read chunk type", 1, true},
                                           TTruncation{26, "Can't read chunk size", 1, true},
                                           TTruncation{29, "Can't read chunk size", 1, true}));

// Files written to a pipe carry placeholder sizes: the chunk takes the bytes that remain, and
// nothing past the end is read or allocated.
TEST_F(RiffFileTest, ChunkRunningPastTheEndTakesTheBytesThatRemain) {
  // Three bytes follow the size field. 4 is too large by just one, 0x7ffff000 is close to the
  // largest signed 32-bit value, and 0xffffffff would be -1 if it were taken as signed.
  for (uint32_t size : {4u, 0x7ffff000u, 0xffffffffu}) {
    TBytes chunks = Chunk("good", {1, 2});
    Append(chunks, "data");
    AppendLE(chunks, size, 4);
    Append(chunks, TBytes{1, 2, 3});
    EXPECT_EQ(LoadBytes(Riff("WAVE", chunks)), "") << size;
    ASSERT_EQ(List->GetChunkCount(), 2);
    EXPECT_EQ(List->GetChunkType(0), MakeChunkType("good"));
    EXPECT_EQ(StreamBytes(*List, 1), (TBytes{1, 2, 3}));
    EXPECT_EQ(List->GetChunkData(1).Position, 3u);
    auto& riff = static_cast<TRiffFile&>(*List);
    EXPECT_FALSE(riff.IsCutShort(0));
    EXPECT_TRUE(riff.IsCutShort(1));
  }
  // A size that fits exactly is not cut short, and nothing follows a cut-short chunk.
  ASSERT_EQ(LoadBytes(Riff("WAVE", Chunk("data", {1, 2, 3}))), "");
  EXPECT_FALSE(static_cast<TRiffFile&>(*List).IsCutShort(0));
  TBytes chunks = Chunk("data", {});
  // Changes the low byte of the size from 0 to 255. The 9 bytes that follow, the "fmt " header of
  // 8 and its one data byte, then become the data of this chunk, and no second chunk is found.
  chunks[4] = 0xff;
  Append(chunks, Chunk("fmt ", {1}));
  ASSERT_EQ(LoadBytes(Riff("WAVE", chunks)), "");
  ASSERT_EQ(List->GetChunkCount(), 1);
  EXPECT_EQ(StreamBytes(*List, 0).size(), 9u);
}

TEST_F(RiffFileTest, RepeatedChunkTypeFailsAtTheSecond) {
  TBytes chunks = Chunk("data", {1});
  Append(chunks, Chunk("fmt ", {2}));
  Append(chunks, Chunk("data", {3}));
  EXPECT_THAT(LoadBytes(Riff("WAVE", chunks)), RiffMessage("Chunk already exists"));
  EXPECT_EQ(List->GetChunkCount(), 2);
  // The bytes of the first "data" chunk must not be replaced by those of the repeated one.
  EXPECT_EQ(StreamBytes(*List, 0), TBytes{1});
}

TEST_F(RiffFileTest, LoadedStreamsHoldTheBytesWithThePositionAtTheEnd) {
  TBytes chunks = Chunk("fmt ", {1, 2, 3, 4});
  Append(chunks, Chunk("data", {5, 6, 7}));
  ASSERT_EQ(LoadBytes(Riff("WAVE", chunks)), "");
  ASSERT_EQ(List->GetChunkCount(), 2);
  EXPECT_EQ(List->GetChunkType(0), Fmt);
  EXPECT_EQ(List->GetChunkType(1), Data);
  EXPECT_EQ(List->GetChunkData(1).Bytes, (TBytes{5, 6, 7}));
  // Position is left after the last byte, so code that reads on from Position has to set it back
  // to 0 first.
  EXPECT_EQ(List->GetChunkData(1).Position, 3u);
}

TEST_F(RiffFileTest, LoadReplacesEarlierContent) {
  List->AddChunk(MakeChunkType("old "));
  ASSERT_EQ(LoadBytes(Riff("WAVE", Chunk("new ", {1}))), "");
  ASSERT_EQ(List->GetChunkCount(), 1);
  EXPECT_EQ(List->GetChunkType(0), MakeChunkType("new "));
}

// Odd-sized chunks: none written with a pad byte; a zero pad byte from other writers is skipped.
TEST_F(RiffFileTest, OddChunkIsFollowedDirectlyByTheNextWhenWritten) {
  List->SetRiffType(Wave);
  List->AddChunk(MakeChunkType("odd ")).Write("\x01\x02\x03", 3);
  List->AddChunk(MakeChunkType("next")).Write("\x04", 1);
  List->SaveToFile(Dir.Path("odd.riff"));
  TBytes expected = Chunk("odd ", {1, 2, 3});
  Append(expected, Chunk("next", {4}));
  // With no pad byte "next" starts at the odd offset 12 + 8 + 3 = 23.
  EXPECT_EQ(ReadBytes(Dir.Path("odd.riff")), Riff("WAVE", expected));
}

struct TPadCase {
  const char* name;
  TBytes between;  // bytes between the odd chunk and the next header
  bool trailing;   // the odd chunk is the last, followed only by `between`
  // Empty when the load is expected to succeed.
  std::string message;
  int32_t chunks;
  // These defaults describe the "next" chunk as written, so only a case that reads it misaligned
  // has to give its own values.
  std::string secondType = "next";
  TBytes secondBytes = {4, 5};
};

class RiffPadTest : public RiffFileTest, public ::testing::WithParamInterface<TPadCase> {};

TEST_P(RiffPadTest, Reads) {
  const TPadCase& c = GetParam();
  TBytes chunks = Chunk("odd ", {1, 2, 3});
  Append(chunks, c.between);
  if (!c.trailing) Append(chunks, Chunk("next", {4, 5}));
  const std::string message = LoadBytes(Riff("WAVE", chunks));
  if (c.message.empty()) {
    EXPECT_EQ(message, "");
  } else {
    EXPECT_THAT(message, RiffMessage(c.message));
  }
  ASSERT_EQ(List->GetChunkCount(), c.chunks);
  EXPECT_EQ(StreamBytes(*List, 0), (TBytes{1, 2, 3}));
  if (c.chunks == 2) {
    const TChunkType second = {c.secondType[0], c.secondType[1], c.secondType[2], c.secondType[3]};
    EXPECT_EQ(List->GetChunkType(1), second);
    EXPECT_EQ(StreamBytes(*List, 1), c.secondBytes);
  }
}

// In NonZeroByte the bytes after the odd chunk are x n e x t 2 0 0 0 4 5. The type takes "xnex",
// the size takes 't' 2 0 0, which is 0x274 or 628, and only 0 4 5 are left as data. ZeroPadAtEnd
// shows that a lone zero at the end is not taken for a chunk type cut short.
INSTANTIATE_TEST_SUITE_P(
    Cases, RiffPadTest,
    ::testing::Values(TPadCase{"NoPad", {}, false, "", 2}, TPadCase{"ZeroPad", {0}, false, "", 2},
                      TPadCase{"ZeroPadAtEnd", {0}, true, "", 1},
                      // Not a pad byte: read as the start of the next chunk type, misaligned; the
                      // size read from there runs past the end, so that chunk takes the rest.
                      TPadCase{"NonZeroByte", {'x'}, false, "", 2, "xnex", {0, 4, 5}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RiffFileTest, SaveAndLoadGiveTheSameContent) {
  List->SetRiffType(Wave);
  List->AddChunk(Fmt).Write("0123456789abcdefgh", 18);
  TMemoryStream& data = List->AddChunk(Data);
  data.SetSize(100);
  // The values wrap at 256, for example i = 37 gives 259, stored as 3, so the data includes zero
  // and bytes above 127.
  for (size_t i = 0; i < 100; ++i) data.Bytes[i] = uint8_t(i * 7);
  data.Position = 50;  // saving writes from the start whatever the position
  List->AddChunk(MakeChunkType("DATA")).Write("x", 1);
  const std::string path = Dir.Path("round.riff");
  List->SaveToFile(path);
  List->SaveToFile(path);  // saving leaves the content as it was

  const TBytes file = ReadBytes(path);
  // The file is saved twice to the same path, so this exact size also shows that the second save
  // replaced the first instead of adding to it. The last chunk has an odd size and gets no pad
  // byte.
  EXPECT_EQ(file.size(), 12u + 8 + 18 + 8 + 100 + 8 + 1);
  auto loaded = CreateRiffFile();
  loaded->LoadFromFile(path);
  EXPECT_EQ(loaded->GetRiffType(), Wave);
  ASSERT_EQ(loaded->GetChunkCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(loaded->GetChunkType(i), List->GetChunkType(i));
    EXPECT_EQ(loaded->GetChunkData(i).Bytes, List->GetChunkData(i).Bytes);
  }
}

TEST_F(RiffFileTest, SizeFieldCountsTypeAndChunks) {
  List->AddChunk(Fmt).SetSize(18);
  List->AddChunk(Data).SetSize(100);
  List->SaveToFile(Dir.Path("sizes.riff"));
  const TBytes file = ReadBytes(Dir.Path("sizes.riff"));
  EXPECT_EQ(file.size(), 146u);
  // The field leaves out its own 4 bytes and the 4 of "RIFF": 146 - 8 = 4 + 26 + 108 = 138.
  EXPECT_EQ(file[4] | file[5] << 8 | file[6] << 16 | file[7] << 24, 138);
}

TEST_F(RiffFileTest, IndexChecks) {
  List->AddChunk(Fmt);
  // A type that is not in the list gives -1 and no failure. Passing that -1 on to GetChunkData or
  // DeleteChunk does fail, as the next checks show.
  EXPECT_EQ(List->IndexOfChunk(Data), -1);
  EXPECT_THAT(ErrorOf([&] { List->GetChunkData(-1); }), RiffMessage("Index out of range"));
  EXPECT_THAT(ErrorOf([&] { List->GetChunkData(1); }), RiffMessage("Index out of range"));
  EXPECT_THAT(ErrorOf([&] { List->GetChunkType(1); }), RiffMessage("Index out of range"));
  EXPECT_THAT(ErrorOf([&] { List->DeleteChunk(-1); }), RiffMessage("Index out of range"));
  EXPECT_THAT(ErrorOf([&] { List->AddChunk(Fmt); }), RiffMessage("Chunk already exists"));
  EXPECT_EQ(List->GetChunkCount(), 1);
}

TEST_F(RiffFileTest, DeleteAndRemoveKeepTheOthersInOrder) {
  // The chunks are added out of alphabetical order, so a list that sorted them would lose "b   "
  // at DeleteChunk(1) and not "a   ".
  TMemoryStream& b = List->AddChunk(MakeChunkType("b   "));
  List->AddChunk(MakeChunkType("a   "));
  List->AddChunk(MakeChunkType("c   "));
  b.Write("kept", 4);
  // Removing a type that is not there does nothing, unlike DeleteChunk, which fails on a bad
  // index.
  List->RemoveChunk(MakeChunkType("zzzz"));
  EXPECT_EQ(List->GetChunkCount(), 3);
  List->DeleteChunk(1);
  ASSERT_EQ(List->GetChunkCount(), 2);
  EXPECT_EQ(List->GetChunkType(0), MakeChunkType("b   "));
  EXPECT_EQ(List->GetChunkType(1), MakeChunkType("c   "));
  // A stream handed out stays valid while other chunks come and go.
  EXPECT_EQ(&List->GetChunkData(0), &b);
  EXPECT_EQ(b.Bytes, (TBytes{'k', 'e', 'p', 't'}));
  List->RemoveChunk(MakeChunkType("b   "));
  EXPECT_EQ(List->IndexOfChunk(MakeChunkType("c   ")), 0);
  List->SetRiffType(Wave);
  // Clear drops the chunks but keeps the form type.
  List->Clear();
  EXPECT_EQ(List->GetChunkCount(), 0);
  EXPECT_EQ(List->GetRiffType(), Wave);
}

TEST_F(RiffFileTest, TypesDifferingInCaseAreDifferentChunks) {
  List->AddChunk(MakeChunkType("data"));
  // If case were ignored, this would fail with "Chunk already exists".
  List->AddChunk(MakeChunkType("DATA"));
  EXPECT_EQ(List->IndexOfChunk(MakeChunkType("DATA")), 1);
}

TEST_F(RiffFileTest, FileErrorsNameTheFile) {
  const std::string missing = Dir.Path("missing.wav");
  EXPECT_EQ(ErrorOf([&] { List->LoadFromFile(missing); }), "Cannot open file " + missing);
  EXPECT_EQ(ErrorOf([&] { List->LoadFromFile(Dir.Path("")); }), "Cannot open file " + Dir.Path(""));
  // Saving does not create the folders on the way to the file.
  const std::string unwritable = Dir.Path("no/such/folder.wav");
  EXPECT_EQ(ErrorOf([&] { List->SaveToFile(unwritable); }), "Cannot create file " + unwritable);
}

TEST_F(RiffFileTest, FailedSaveReportsTheStepAndKeepsTheContent) {
  // /dev/full can be opened, but each write to it fails as on a full disk. The failure therefore
  // comes from the first write step, not from creating the file, and it is reported there and not
  // only at the close.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  List->AddChunk(Data).Write("abc", 3);
  EXPECT_THAT(ErrorOf([&] { List->SaveToFile("/dev/full"); }), RiffMessage("Can't write riff header"));
  EXPECT_EQ(StreamBytes(*List, 0), (TBytes{'a', 'b', 'c'}));
}

// Lets this process's writes reach only `bytes` bytes into any file while it lives, the way a full
// disk or a quota stops a save part-way; a write beyond fails (EFBIG) instead of raising SIGXFSZ.
class TFileSizeLimit {
public:
  explicit TFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &Before);
    // The default action of SIGXFSZ ends the process, so the signal is ignored before the limit
    // takes effect.
    OldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = Before;
    // Only the soft limit is lowered. An unprivileged process may raise it again up to the hard
    // limit, which the destructor relies on.
    limit.rlim_cur = bytes;
    Set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  // Undoes the steps in reverse: the limit goes back first, so the old handler is not in force
  // while writes are still restricted.
  ~TFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &Before);
    std::signal(SIGXFSZ, OldHandler);
  }
  // False when the limit could not be set. The test has to check it, or saves would simply
  // succeed.
  bool Ok() const { return Set; }

private:
  rlimit Before{};
  void (*OldHandler)(int) = nullptr;
  bool Set = false;
};

// A save that stops after `limit` bytes names the step it stopped in, whether that step wrote
// nothing or part of its bytes, and leaves the bytes written so far in the file.
TEST_F(RiffFileTest, SaveStoppedAtEachStepSaysWhichStep) {
  List->SetRiffType(Wave);
  List->AddChunk(Data).Write("abc", 3);
  List->AddChunk(MakeChunkType("next")).Write("x", 1);
  // "RIFF", size 4 + 11 + 9 = 24, "WAVE", then each chunk's type, size and data.
  const TBytes whole = {'R', 'I', 'F', 'F', 0x18, 0, 0, 0, 'W', 'A', 'V', 'E',
                        'd', 'a', 't', 'a', 0x03, 0, 0, 0, 'a', 'b', 'c',
                        'n', 'e', 'x', 't', 0x01, 0, 0, 0, 'x'};
  // The steps cover bytes 0-7 for the header, 8-11 for the form type, 12-15, 16-19 and 20-22 for
  // the first chunk's type, size and data, and 23-26, 27-30 and 31 for the second's. A limit at
  // the start of a step lets it write nothing, and one inside it lets part through: 10 leaves
  // "WA". At 32 the whole file fits, and the null message means the save must succeed.
  struct TStop { size_t limit; const char* message; } stops[] = {
      {0, "Can't write riff header"}, {6, "Can't write riff header"},
      {8, "Can't write riff type"},   {10, "Can't write riff type"},
      {12, "Can't write chunk type"}, {14, "Can't write chunk type"},
      {16, "Can't write chunk size"}, {19, "Can't write chunk size"},
      {20, "Can't write chunk data"}, {22, "Can't write chunk data"},
      {23, "Can't write chunk type"}, {27, "Can't write chunk size"},
      {31, "Can't write chunk data"}, {32, nullptr},
  };
  const std::string path = Dir.Path("stopped.wav");
  for (const TStop& stop : stops) {
    std::string message;
    {
      // The limit holds for the whole process, so it is confined to this block and lifted before
      // the results are checked and reported.
      TFileSizeLimit limit(stop.limit);
      ASSERT_TRUE(limit.Ok());
      message = ErrorOf([&] { List->SaveToFile(path); });
    }
    if (stop.message) {
      EXPECT_THAT(message, RiffMessage(stop.message)) << "limit " << stop.limit;
    } else {
      EXPECT_EQ(message, "") << "limit " << stop.limit;
    }
    EXPECT_EQ(ReadBytes(path), TBytes(whole.begin(), whole.begin() + stop.limit)) << "limit " << stop.limit;
  }
  EXPECT_EQ(StreamBytes(*List, 0), (TBytes{'a', 'b', 'c'}));
  EXPECT_EQ(StreamBytes(*List, 1), (TBytes{'x'}));
}

TEST_F(RiffFileTest, FailedLoadLeavesTheObjectUsable) {
  EXPECT_THAT(LoadBytes({'R', 'I'}), RiffMessage("Can't read riff header"));
  EXPECT_EQ(LoadBytes(Riff("WAVE", Chunk("data", {1}))), "");
  EXPECT_EQ(List->GetChunkCount(), 1);
}

// "RIFX" files are RIFF with big-endian numbers: their sizes are read so, and they save as they came.
TEST_F(RiffFileTest, RifxSizesAreBigEndianAndItSavesAsRifx) {
  TBytes bytes = {'R', 'I', 'F', 'X', 0, 0, 0, 24, 'W', 'A', 'V', 'E',
                  'a', 'b', 'c', 'd', 0, 0, 0, 3, 1, 2, 3, 0,  // odd: a pad byte follows
                  'e', 'f', 'g', 'h', 0, 0, 0, 2, 4, 5};
  ASSERT_EQ(LoadBytes(bytes), "");
  auto& riff = static_cast<TRiffFile&>(*List);
  EXPECT_TRUE(riff.IsBigEndian());
  // Read as little-endian, the first size would be 0x03000000 and that chunk would take the rest
  // of the file, giving a count of 1.
  ASSERT_EQ(List->GetChunkCount(), 2);
  EXPECT_EQ(StreamBytes(*List, 0), (TBytes{1, 2, 3}));
  EXPECT_EQ(StreamBytes(*List, 1), (TBytes{4, 5}));
  List->SaveToFile(Dir.Path("out.riff"));
  // The pad byte is at 12 + 8 + 3 = 23, after the header, the chunk's type and size, and its three
  // bytes.
  bytes.erase(bytes.begin() + 23);  // the writer puts no pad byte
  // The saved size is worked out from the chunks: 4 for the form type, 8 + 3 and 8 + 2, together
  // 25. In big-endian order that lands in the last byte of the field.
  bytes[7] = 4 + 11 + 10;
  EXPECT_EQ(ReadBytes(Dir.Path("out.riff")), bytes);
  // A RIFF file loaded into the same object is little-endian again.
  ASSERT_EQ(LoadBytes(Riff("WAVE", Chunk("data", {1}))), "");
  EXPECT_FALSE(riff.IsBigEndian());
}

TEST_F(RiffFileTest, HeaderWalkListsTheChunksWithoutTheirBytes) {
  TBytes chunks = Chunk("odd ", {1, 2, 3});
  // Chunk adds no pad byte, so it is put in by hand. The walk has to step over it to find "fmt "
  // at index 1.
  chunks.push_back(0);
  Append(chunks, Chunk("fmt ", Fmt16(1, 2, 44100, 16)));
  Append(chunks, "data");
  AppendLE(chunks, 0xFFFFFFFF, 4);  // a placeholder size ends the walk
  Append(chunks, TBytes(100, 7));
  const std::string path = Dir.Path("walk.riff");
  WriteBytes(path, Riff("WAVE", chunks));
  TRiffFile riff;
  riff.LoadHeadersFromFile(path);
  EXPECT_EQ(riff.GetRiffType(), Wave);
  ASSERT_EQ(riff.GetChunkCount(), 3);
  EXPECT_EQ(riff.GetChunkType(0), MakeChunkType("odd "));
  EXPECT_EQ(riff.IndexOfChunk(Fmt), 1);
  EXPECT_EQ(riff.IndexOfChunk(Data), 2);
  // After a header walk the streams exist but are empty, so their size says nothing about the size
  // of the chunk in the file.
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(riff.GetChunkData(i).Size(), 0u) << i;
  EXPECT_EQ(ErrorOf([&] { riff.LoadHeadersFromFile(Dir.Path("none.riff")); }), "Cannot open file " + Dir.Path("none.riff"));
}

TEST(RiffFileMemory, LoadsLikeAFile) {
  auto riff = std::make_shared<TRiffFile>();
  const TBytes bytes = Riff("WAVE", Chunk("data", {1, 2, 3}));
  riff->LoadFromMemory(bytes.data(), bytes.size());
  EXPECT_EQ(riff->GetRiffType(), Wave);
  EXPECT_EQ(riff->GetChunkData(0).Bytes, (TBytes{1, 2, 3}));
  // 10 bytes hold the header and half of the form type. The length passed in sets the end of the
  // data, although the buffer goes on.
  EXPECT_THAT(ErrorOf([&] { riff->LoadFromMemory(bytes.data(), 10); }), RiffMessage("Can't read riff type"));
}

} // namespace
