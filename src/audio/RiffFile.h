// TRiffFile: the RIFF chunk list behind IRiffFile, and the byte sources it loads from.
#pragma once

#include "audio/RiffFileInterface.h"
#include "model/Errors.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvane {

// What a failed check of the chunk list was about.
enum class TRiffFault {
  IndexOutOfRange,
  ChunkExists,       // a chunk type added twice, or met twice in a file
  ShortHeader,       // the file ends inside its 12-byte RIFF header
  ShortChunkHeader,  // the file ends inside a chunk's type or size
  TooLarge,
  WriteFailed,
};

// A failed check of the chunk list. Its text is for developers: the fixed text of the check and
// its place, "<text> (RiffRW, line <n>)". It is never shown to a user as it stands: the sound
// loader, the one reader of files through this list, words the failure for the user from Fault
// and Chunk, with the file's name. It stays a TUserError so that one that escaped still ends the
// action rather than the program.
class TRiffError : public TUserError {
public:
  TRiffError(TRiffFault fault, const std::string& text, const TChunkType& chunk)
      : TUserError(text), Fault(fault), Chunk(chunk) {}
  TRiffFault Fault;
  TChunkType Chunk;  // the type a ChunkExists failure is about
};

// Throws TRiffError with the text and the place of the failed check. __builtin_LINE in a default
// argument gives the caller's line (std::source_location is not available to clang 14 with this
// standard library, which the fuzz build uses).
[[noreturn]] void RiffFail(TRiffFault fault, const std::string& text, const TChunkType& chunk = {},
                           int line = __builtin_LINE());

// Random-access bytes a RIFF file is parsed from: a file on disk or a block of memory.
class TRiffSource {
public:
  virtual ~TRiffSource() = default;
  virtual uint64_t Size() const = 0;
  // Copies up to count bytes from position on; fewer only where the bytes end.
  virtual size_t ReadAt(uint64_t position, void* data, size_t count) const = 0;
};

// One RIFF file in memory as an ordered list of uniquely typed chunks. Made by CreateRiffFile, used
// on one thread at a time.
class TRiffFile final : public IRiffFile {
public:
  TRiffFile() = default;
  ~TRiffFile() override { Clear(); }

  TChunkType GetRiffType() const override { return RiffType; }
  void SetRiffType(const TChunkType& type) override { RiffType = type; }
  int32_t GetChunkCount() const override { return static_cast<int32_t>(Chunks.size()); }
  TMemoryStream& GetChunkData(int32_t index) override;
  TChunkType GetChunkType(int32_t index) const override;
  void Clear() override;
  void LoadFromFile(const std::string& fileName) override;
  void SaveToFile(const std::string& fileName) const override;
  int32_t IndexOfChunk(const TChunkType& type) const override;
  TMemoryStream& AddChunk(const TChunkType& type) override;
  void DeleteChunk(int32_t index) override;
  void RemoveChunk(const TChunkType& type) override;

  // LoadFromFile over bytes already in memory (same steps and failures).
  void LoadFromMemory(const uint8_t* data, size_t size);

  // LoadFromFile's walk over the chunk headers only: the same list and the same failures, but
  // every chunk's stream is left empty. Tells cheaply whether a file is laid out as RIFF, without
  // reading a large file that is not.
  void LoadHeadersFromFile(const std::string& fileName);

  // True when the file loaded began with "RIFX": its sizes, and the numbers in its chunks, are
  // big-endian. Such an object saves as RIFX again, so that its chunks keep their meaning.
  bool IsBigEndian() const { return BigEndian; }
  void SetBigEndian(bool bigEndian) { BigEndian = bigEndian; }

  // True when the loaded chunk's size field claimed more bytes than the file held, as in a file
  // written to a pipe, whose writer could not go back to fill in the sizes. Such a chunk holds the
  // bytes that were there.
  bool IsCutShort(int32_t index) const;

private:
  struct TChunk {
    TChunkType ChunkType{};
    // Owned through a pointer so that streams handed out stay put while the list changes.
    std::unique_ptr<TMemoryStream> Data;
    bool CutShort = false;
  };

  void Load(const TRiffSource& source, bool headersOnly);
  void CheckIndex(int32_t index, int line = __builtin_LINE()) const;

  TChunkType RiffType{};
  bool BigEndian = false;
  std::vector<TChunk> Chunks;
};

} // namespace korvane
