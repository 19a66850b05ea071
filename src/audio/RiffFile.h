// TRiffFile: the RIFF chunk list behind IRiffFile, and the byte sources it loads from.
#pragma once

#include "audio/RiffFileInterface.h"
#include "model/Errors.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvane {

// A failed check of the chunk list, for callers that add which file it was about.
class TRiffError : public TUserError {
public:
  using TUserError::TUserError;
};

// Throws TRiffError with message and the place of the failed check, "<message> (RiffRW, line <n>)".
// __builtin_LINE in a default argument gives the caller's line (std::source_location is not
// available to clang 14 with this standard library, which the fuzz build uses).
[[noreturn]] void RiffFail(const std::string& message, int line = __builtin_LINE());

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
