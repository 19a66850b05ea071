// TMpeg4Headers: start codes found byte by byte, header fields read bit by bit within the packet's bounds.
#include "film/Mpeg4Headers.h"

#include <cstring>

namespace korvane {

namespace {

constexpr uint8_t VopCode = 0xB6;
constexpr uint8_t UserDataCode = 0xB2;
constexpr int BPicture = 2;
// The largest placeholder VOP FFmpeg's unpacker recognises by its size.
constexpr size_t MaxPlaceholderBytes = 19;

// The offset of the next start code 00 00 01 xx at or after from, or size. memchr finds the 01
// bytes, which coded data holds one in 256 or so, far faster than a look at every byte.
size_t NextStartCode(const uint8_t* data, size_t size, size_t from) {
  for (size_t one = from + 2; one + 1 < size;) {
    const auto* found = static_cast<const uint8_t*>(std::memchr(data + one, 1, size - 1 - one));
    if (!found) return size;
    one = static_cast<size_t>(found - data);
    if (data[one - 1] == 0 && data[one - 2] == 0) return one - 2;
    ++one;
  }
  return size;
}

// Reads bits most significant first; past the end it gives zeros and says so. One header at a
// time, on the thread reading it.
class TBitReader {
public:
  TBitReader(const uint8_t* data, size_t size) : Data(data), Bits(size * 8) {}
  uint32_t Read(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
      value <<= 1;
      if (At < Bits) value |= (Data[At / 8] >> (7 - At % 8)) & 1u;
      else Overrun = true;
      ++At;
    }
    return value;
  }
  bool Overran() const { return Overrun; }

private:
  const uint8_t* Data;
  size_t Bits;
  size_t At = 0;
  bool Overrun = false;
};

// The width of vop_time_increment from a video object layer header (the bytes after its start
// code), or 0 when the header cannot be read.
int TimeIncrementBitsOf(const uint8_t* data, size_t size) {
  TBitReader bits(data, size);
  bits.Read(1);  // random_accessible_vol
  bits.Read(8);  // video_object_type_indication
  int verid = 1;
  if (bits.Read(1)) {  // is_object_layer_identifier
    verid = static_cast<int>(bits.Read(4));
    bits.Read(3);  // priority
  }
  if (bits.Read(4) == 15) bits.Read(16);  // an extended pixel aspect ratio
  if (bits.Read(1)) {                     // vol_control_parameters
    bits.Read(3);                         // chroma_format, low_delay
    if (bits.Read(1)) bits.Read(79);      // vbv_parameters: rates, buffer size and occupancy with markers
  }
  const uint32_t shape = bits.Read(2);
  if (shape == 3 && verid != 1) bits.Read(4);  // grayscale shape extension
  bits.Read(1);                                // marker
  const uint32_t resolution = bits.Read(16);
  if (bits.Overran() || resolution == 0) return 0;
  int width = 1;  // bits enough for resolution - 1, at least one
  while (width < 16 && (uint32_t{1} << width) < resolution) ++width;
  return width;
}

} // namespace

void TMpeg4Headers::ReadLayerHeaders(const uint8_t* data, size_t size) {
  for (size_t at = NextStartCode(data, size, 0); at + 4 < size; at = NextStartCode(data, size, at + 3)) {
    if ((data[at + 3] & 0xF0) != 0x20) continue;  // video_object_layer_start_code 20 to 2F
    if (const int width = TimeIncrementBitsOf(data + at + 4, size - at - 4)) TimeIncrementBits = width;
  }
}

std::vector<TVop> TMpeg4Headers::Vops(const uint8_t* data, size_t size) {
  std::vector<TVop> vops;
  for (size_t at = NextStartCode(data, size, 0); at + 4 < size; at = NextStartCode(data, size, at + 3)) {
    const uint8_t code = data[at + 3];
    if ((code & 0xF0) == 0x20) {
      if (const int width = TimeIncrementBitsOf(data + at + 4, size - at - 4)) TimeIncrementBits = width;
      continue;
    }
    if (code != VopCode) continue;
    TVop vop;
    vop.Start = at;
    TBitReader bits(data + at + 4, size - at - 4);
    vop.Type = static_cast<int>(bits.Read(2));
    if (TimeIncrementBits > 0) {
      while (bits.Read(1)) {
      }  // modulo_time_base: ones ended by a zero (past the end, the reader gives zeros)
      bits.Read(1);  // marker
      bits.Read(TimeIncrementBits);
      bits.Read(1);  // marker
      vop.Coded = bits.Read(1) != 0 || bits.Overran();
    } else {
      vop.Coded = vop.Type == BPicture || size - at > MaxPlaceholderBytes;
    }
    vops.push_back(vop);
  }
  return vops;
}

std::optional<size_t> TMpeg4Headers::PackedMark(const uint8_t* data, size_t size) {
  for (size_t at = NextStartCode(data, size, 0); at + 4 < size; at = NextStartCode(data, size, at + 3)) {
    if (data[at + 3] == VopCode) break;  // user data comes with the headers, before a picture
    if (data[at + 3] != UserDataCode) continue;
    const size_t text = at + 4;
    const size_t end = NextStartCode(data, size, text);
    // "DivX" then the version and build, ended by 'p' for packed (and a zero byte or the next header).
    if (end - text < 5 || data[text] != 'D' || data[text + 1] != 'i' || data[text + 2] != 'v' || data[text + 3] != 'X')
      continue;
    size_t last = end - 1;
    while (last > text && data[last] == 0) --last;
    if (data[last] == 'p') return last;
  }
  return std::nullopt;
}

} // namespace korvane
