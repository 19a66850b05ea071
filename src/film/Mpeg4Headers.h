// Reading MPEG-4 part 2 headers: the VOPs of a packet, whether each is coded, and the DivX mark of packed B-pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace korvane {

// One video object plane (a picture) found in a packet.
struct TVop {
  size_t Start = 0;   // offset of its start code 00 00 01 B6
  int Type = 0;       // vop_coding_type: 0 I, 1 P, 2 B, 3 S
  bool Coded = true;  // false for a placeholder that repeats the picture before (an "N-VOP")
};

// The pictures of an MPEG-4 part 2 stream, read from the bytes of its packets. Whether a VOP is
// coded follows its time increment, whose width the video object layer header gives; until one
// was seen, a VOP of at most 19 bytes that is no B-picture counts as a placeholder, as FFmpeg's
// own unpacker counts every such VOP. Single-threaded: the film export's worker.
class TMpeg4Headers {
public:
  // Learns the time increment's width from the video object layer headers in data, if any.
  void ReadLayerHeaders(const uint8_t* data, size_t size);
  // The VOPs in a packet, in order (learning from any layer header before them).
  std::vector<TVop> Vops(const uint8_t* data, size_t size);
  // Where the 'p' ending a DivX user data text ("DivX503b1393p") lies: the mark of a stream whose
  // B-pictures are packed into the chunk before; empty when there is none.
  static std::optional<size_t> PackedMark(const uint8_t* data, size_t size);

private:
  int TimeIncrementBits = 0;  // 0 until a layer header was read
};

} // namespace korvane
