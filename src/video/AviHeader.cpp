// Walks an AVI file's header lists (RIFF "AVI " > LIST "hdrl" > LIST "strl" > "strh") to one stream header.
#include "video/AviHeader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>

namespace korvane {

namespace {

// A header with thousands of chunks is damaged; the walk gives up rather than read on.
constexpr int MaxChunks = 4096;
// strh: fccType, fccHandler, dwFlags, wPriority, wLanguage, dwInitialFrames, dwScale, dwRate, dwStart.
constexpr uint32_t StartOffset = 28;

uint32_t Le32(const char* p) {
  return static_cast<uint32_t>(static_cast<unsigned char>(p[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(p[2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(p[3])) << 24;
}

struct TChunk {
  std::array<char, 4> Id{};
  uint64_t Body = 0;  // file offset of the bytes after the 8-byte chunk header
  uint32_t Size = 0;
  bool Is(const char* id) const { return std::memcmp(Id.data(), id, 4) == 0; }
};

// Reads chunk headers one after another inside [from, end) of a file.
class TChunkWalker {
public:
  TChunkWalker(std::ifstream& file, uint64_t from, uint64_t end) : File(file), Pos(from), End(end) {}

  // The next chunk, when its header and its whole body lie inside the list.
  bool Next(TChunk& chunk) {
    if (++Seen > MaxChunks || End < 8 || Pos > End - 8) return false;
    char head[8];
    if (!ReadAt(Pos, head, 8)) return false;
    std::memcpy(chunk.Id.data(), head, 4);
    chunk.Size = Le32(head + 4);
    chunk.Body = Pos + 8;
    if (chunk.Size > End - chunk.Body) return false;
    Pos = chunk.Body + chunk.Size + (chunk.Size & 1);
    return true;
  }

  bool ReadAt(uint64_t at, char* into, size_t count) {
    File.clear();
    File.seekg(static_cast<std::streamoff>(at));
    return static_cast<bool>(File.read(into, static_cast<std::streamsize>(count)));
  }

private:
  std::ifstream& File;
  uint64_t Pos;
  uint64_t End;
  int Seen = 0;
};

// The list type of a LIST chunk (its first four bytes), or an empty text.
std::string ListType(TChunkWalker& walker, const TChunk& chunk) {
  char type[4];
  if (!chunk.Is("LIST") || chunk.Size < 4 || !walker.ReadAt(chunk.Body, type, 4)) return {};
  return std::string(type, 4);
}

} // namespace

namespace {

// The file offset of the dwStart field of the streamNumber-th stream header, when that stream is
// a video stream and its header lies whole inside its lists.
std::optional<uint64_t> FindStreamStartField(std::ifstream& file, int streamNumber) {
  if (!file || streamNumber < 0) return std::nullopt;
  file.seekg(0, std::ios::end);
  const std::streamoff length = file.tellg();
  if (length < 12) return std::nullopt;
  const uint64_t fileEnd = static_cast<uint64_t>(length);

  TChunkWalker top(file, 0, fileEnd);
  char riff[12];
  if (!top.ReadAt(0, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "AVI ", 4) != 0)
    return std::nullopt;
  // A RIFF size that runs past the end (a file cut short) still leaves its header readable.
  const uint64_t riffEnd = std::min<uint64_t>(fileEnd, 8 + static_cast<uint64_t>(Le32(riff + 4)));

  TChunkWalker riffBody(file, 12, riffEnd);
  TChunk chunk;
  while (riffBody.Next(chunk)) {
    if (ListType(riffBody, chunk) != "hdrl") continue;
    TChunkWalker hdrl(file, chunk.Body + 4, chunk.Body + chunk.Size);
    int stream = 0;
    TChunk list;
    while (hdrl.Next(list)) {
      if (ListType(hdrl, list) != "strl") continue;
      if (stream++ != streamNumber) continue;
      TChunkWalker strl(file, list.Body + 4, list.Body + list.Size);
      TChunk header;
      while (strl.Next(header)) {
        if (!header.Is("strh")) continue;
        char type[4];
        if (header.Size < StartOffset + 4 || !strl.ReadAt(header.Body, type, 4)) return std::nullopt;
        if (std::memcmp(type, "vids", 4) != 0) return std::nullopt;
        return header.Body + StartOffset;
      }
      return std::nullopt;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

} // namespace

std::optional<uint32_t> ReadAviStreamStart(const std::string& path, int streamNumber) {
  std::ifstream file(path, std::ios::binary);
  const std::optional<uint64_t> field = FindStreamStartField(file, streamNumber);
  char value[4];
  if (!field) return std::nullopt;
  file.clear();
  file.seekg(static_cast<std::streamoff>(*field));
  if (!file.read(value, 4)) return std::nullopt;
  return Le32(value);
}

bool WriteAviStreamStart(const std::string& path, int streamNumber, uint32_t start) {
  std::optional<uint64_t> field;
  {
    std::ifstream file(path, std::ios::binary);
    field = FindStreamStartField(file, streamNumber);
  }
  if (!field) return false;
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  const char value[4] = {static_cast<char>(start), static_cast<char>(start >> 8), static_cast<char>(start >> 16),
                         static_cast<char>(start >> 24)};
  file.seekp(static_cast<std::streamoff>(*field));
  return file.write(value, 4) && file.flush();
}

} // namespace korvane
