// The RIFF chunk list interface and its factory.
#pragma once

#include "audio/MemoryStream.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace korvane {

// A four-character chunk or form type, compared byte for byte.
using TChunkType = std::array<char, 4>;

constexpr TChunkType MakeChunkType(const char (&text)[5]) { return {text[0], text[1], text[2], text[3]}; }

// One RIFF file held in memory as an ordered list of uniquely typed chunks. Streams handed out stay
// owned by the object. Failed checks throw TRiffError (RiffFile.h) with the fixed text and the
// source location, e.g. "Chunk already exists (RiffRW, line 120)", words for developers that the
// sound loader puts in the user's; a file that cannot be opened throws TUserError. Used on one
// thread at a time.
class IRiffFile {
public:
  virtual ~IRiffFile() = default;
  virtual TChunkType GetRiffType() const = 0;
  virtual void SetRiffType(const TChunkType& type) = 0;
  virtual int32_t GetChunkCount() const = 0;
  virtual TMemoryStream& GetChunkData(int32_t index) = 0;
  virtual TChunkType GetChunkType(int32_t index) const = 0;
  virtual void Clear() = 0;
  virtual void LoadFromFile(const std::string& fileName) = 0;
  virtual void SaveToFile(const std::string& fileName) const = 0;
  virtual int32_t IndexOfChunk(const TChunkType& type) const = 0;
  virtual TMemoryStream& AddChunk(const TChunkType& type) = 0;
  virtual void DeleteChunk(int32_t index) = 0;
  virtual void RemoveChunk(const TChunkType& type) = 0;
};

// The object lives as long as a reference to it does.
std::shared_ptr<IRiffFile> CreateRiffFile();

} // namespace korvane
