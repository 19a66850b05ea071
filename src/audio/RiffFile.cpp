// The RIFF chunk list: finding, adding and removing chunks, and reading and writing RIFF files.
#include "audio/RiffFile.h"

#include "audio/SampleIO.h"
#include "model/Errors.h"
#include "model/FileIO.h"

#include <cstring>
#include <fcntl.h>
#include <algorithm>
#include <limits>
#include <unistd.h>
#include <utility>

namespace korvane {

void RiffFail(TRiffFault fault, const std::string& text, const TChunkType& chunk, int line) {
  throw TRiffError(fault, text + " (RiffRW, line " + std::to_string(line) + ")", chunk);
}

namespace {

class TFileSource final : public TRiffSource {
public:
  TFileSource(const std::string& fileName, int fd, uint64_t size) : FileName(fileName), Fd(fd), Bytes(size) {}
  uint64_t Size() const override { return Bytes; }
  size_t ReadAt(uint64_t position, void* data, size_t count) const override {
    if (position >= Bytes) return 0;
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(count, Bytes - position));
    const ssize_t done = ReadFileAt(Fd, position, data, wanted, FileName);
    if (done < 0) throw TUserError("Cannot read file " + FileName);
    return static_cast<size_t>(done);
  }

private:
  const std::string& FileName;
  int Fd;
  uint64_t Bytes;
};

class TMemorySource final : public TRiffSource {
public:
  TMemorySource(const uint8_t* data, size_t size) : Data(data), Bytes(size) {}
  uint64_t Size() const override { return Bytes; }
  size_t ReadAt(uint64_t position, void* data, size_t count) const override {
    if (position >= Bytes) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, Bytes - position));
    if (n > 0) std::memcpy(data, Data + position, n);
    return n;
  }

private:
  const uint8_t* Data;
  size_t Bytes;
};

uint32_t ReadSize(const uint8_t* p, bool bigEndian) {
  return static_cast<uint32_t>(bigEndian ? ReadUnsigned<4, TByteOrder::Big>(p) : ReadUnsigned<4, TByteOrder::Little>(p));
}

} // namespace

void TRiffFile::CheckIndex(int32_t index, int line) const {
  if (index < 0 || index >= GetChunkCount()) RiffFail(TRiffFault::IndexOutOfRange, "Index out of range", {}, line);
}

TMemoryStream& TRiffFile::GetChunkData(int32_t index) {
  CheckIndex(index);
  return *Chunks[static_cast<size_t>(index)].Data;
}

TChunkType TRiffFile::GetChunkType(int32_t index) const {
  CheckIndex(index);
  return Chunks[static_cast<size_t>(index)].ChunkType;
}

bool TRiffFile::IsCutShort(int32_t index) const {
  CheckIndex(index);
  return Chunks[static_cast<size_t>(index)].CutShort;
}

void TRiffFile::Clear() {
  while (GetChunkCount() > 0) DeleteChunk(0);
}

int32_t TRiffFile::IndexOfChunk(const TChunkType& type) const {
  for (size_t i = 0; i < Chunks.size(); ++i)
    if (Chunks[i].ChunkType == type) return static_cast<int32_t>(i);
  return -1;
}

TMemoryStream& TRiffFile::AddChunk(const TChunkType& type) {
  if (IndexOfChunk(type) >= 0) RiffFail(TRiffFault::ChunkExists, "Chunk already exists", type);
  Chunks.push_back({type, std::make_unique<TMemoryStream>()});
  return *Chunks.back().Data;
}

void TRiffFile::DeleteChunk(int32_t index) {
  CheckIndex(index);
  Chunks.erase(Chunks.begin() + index);
}

void TRiffFile::RemoveChunk(const TChunkType& type) {
  const int32_t index = IndexOfChunk(type);
  if (index >= 0) DeleteChunk(index);
}

void TRiffFile::LoadFromFile(const std::string& fileName) {
  Clear();
  uint64_t size = 0;
  const TFileDescriptor file = OpenFileForReading(fileName, size);
  Load(TFileSource(fileName, file.Get(), size), false);
}

void TRiffFile::LoadHeadersFromFile(const std::string& fileName) {
  Clear();
  uint64_t size = 0;
  const TFileDescriptor file = OpenFileForReading(fileName, size);
  Load(TFileSource(fileName, file.Get(), size), true);
}

void TRiffFile::LoadFromMemory(const uint8_t* data, size_t size) {
  Clear();
  Load(TMemorySource(data, size), false);
}

// Chunk data is read straight into each chunk's stream: every size is checked against the bytes
// the source still holds before it sizes anything. A chunk whose size runs past the end takes the
// bytes that remain and ends the file: writers to a pipe leave placeholder sizes such as
// 0xFFFFFFFF, and the tools that read their files do the same. Any first four bytes are read as
// "RIFF" is, except "RIFX", which means the same layout with big-endian numbers.
void TRiffFile::Load(const TRiffSource& source, bool headersOnly) {
  const uint64_t size = source.Size();
  uint8_t header[8];
  if (source.ReadAt(0, header, 8) < 8) RiffFail(TRiffFault::ShortHeader, "Can't read riff header");
  BigEndian = std::memcmp(header, "RIFX", 4) == 0;
  TChunkType type{};
  if (source.ReadAt(8, type.data(), 4) < 4) RiffFail(TRiffFault::ShortHeader, "Can't read riff type");
  RiffType = type;
  uint64_t position = 12;
  while (position < size) {
    if (source.ReadAt(position, type.data(), 4) < 4) RiffFail(TRiffFault::ShortChunkHeader, "Can't read chunk type");
    position += 4;
    uint8_t sizeField[4];
    if (source.ReadAt(position, sizeField, 4) < 4) RiffFail(TRiffFault::ShortChunkHeader, "Can't read chunk size");
    position += 4;
    const uint32_t chunkSize = ReadSize(sizeField, BigEndian);
    if (IndexOfChunk(type) >= 0) RiffFail(TRiffFault::ChunkExists, "Chunk already exists", type);
    const uint64_t available = size - position;
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(chunkSize, available));
    TMemoryStream& data = AddChunk(type);
    size_t got = wanted;
    if (!headersOnly) {
      data.SetSize(wanted);
      got = source.ReadAt(position, data.Bytes.data(), wanted);
      data.SetSize(got);  // fewer only when the file shrank while being read
      data.Position = got;
    }
    if (got < chunkSize) {
      Chunks.back().CutShort = true;
      return;
    }
    position += chunkSize;
    // Writers that follow the RIFF convention put a zero pad byte after odd-sized data; no chunk
    // type begins with a zero byte, so files written without pad bytes read as before.
    uint8_t pad = 1;
    if (chunkSize % 2 == 1 && position < size && source.ReadAt(position, &pad, 1) == 1 && pad == 0)
      ++position;
  }
}

void TRiffFile::SaveToFile(const std::string& fileName) const {
  uint64_t riffSize = 4;
  for (const TChunk& chunk : Chunks) riffSize += 8 + chunk.Data->Size();
  if (riffSize > std::numeric_limits<uint32_t>::max())
    RiffFail(TRiffFault::TooLarge, "Chunks too large for a RIFF file");

  TFileDescriptor file(::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.Get() < 0) throw TUserError("Cannot create file " + fileName);
  auto writeSize = [&](uint32_t value) {
    uint8_t bytes[4];
    if (BigEndian)
      WriteUnsigned<4, TByteOrder::Big>(bytes, value);
    else
      WriteUnsigned<4, TByteOrder::Little>(bytes, value);
    return WriteAll(file.Get(), bytes, 4);
  };
  if (WriteAll(file.Get(), BigEndian ? "RIFX" : "RIFF", 4) + writeSize(static_cast<uint32_t>(riffSize)) < 8)
    RiffFail(TRiffFault::WriteFailed, "Can't write riff header");
  if (WriteAll(file.Get(), RiffType.data(), 4) < 4) RiffFail(TRiffFault::WriteFailed, "Can't write riff type");
  for (const TChunk& chunk : Chunks) {
    if (WriteAll(file.Get(), chunk.ChunkType.data(), 4) < 4) RiffFail(TRiffFault::WriteFailed, "Can't write chunk type");
    if (writeSize(static_cast<uint32_t>(chunk.Data->Size())) < 4) RiffFail(TRiffFault::WriteFailed, "Can't write chunk size");
    if (WriteAll(file.Get(), chunk.Data->Bytes.data(), chunk.Data->Size()) != chunk.Data->Size())
      RiffFail(TRiffFault::WriteFailed, "Can't write chunk data");
  }
  // A delayed write error shows only here; reporting it keeps a lost file from passing as saved.
  if (::close(file.Release()) != 0) throw TUserError("Cannot write file " + fileName);
}

std::shared_ptr<IRiffFile> CreateRiffFile() { return std::make_shared<TRiffFile>(); }

} // namespace korvane
