// The film export's parts on their own: display order from keys, MPEG-4 part 2 headers and keys, the retiming note.
#include "film/Film.h"
#include "film/Mpeg4Headers.h"
#include "film/PictureKeys.h"
#include "film/PictureOrder.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <gtest/gtest.h>

#include <map>

using namespace korvane;

namespace {

// Ranks of pictures given in decoding order with these keys, by their place in decoding order.
std::vector<int64_t> RanksOf(const std::vector<int64_t>& keys, int depth) {
  std::vector<int64_t> ranks(keys.size(), -1);
  TDisplayOrder order(depth, [&](int64_t id, int64_t, int64_t rank) { ranks[static_cast<size_t>(id)] = rank; });
  for (size_t id = 0; id < keys.size(); ++id) order.Add(static_cast<int64_t>(id), keys[id]);
  order.Finish();
  return ranks;
}

struct TOrderCase {
  const char* Name;
  std::vector<int64_t> Keys;  // in decoding order
  int Depth;
  std::vector<int64_t> Ranks;
};

TEST(DisplayOrder, PutsPicturesInKeyOrderHoldingBackNoMoreThanTheDepth) {
  const TOrderCase cases[] = {
      {"no reordering", {0, 1, 2, 3}, 0, {0, 1, 2, 3}},
      // x264's B-pyramid: I0 P8 B4 b2 b6 P16 B12 b10 b14 (picture order counts are twice the frame).
      {"pyramid", {0, 8, 4, 2, 6, 16, 12, 10, 14}, 2, {0, 4, 2, 1, 3, 8, 6, 5, 7}},
      // With too small a depth a picture comes out before a smaller key has arrived (4 before 2), as
      // from a decoder with too short a delay.
      {"too shallow", {0, 8, 4, 2, 6}, 1, {0, 4, 1, 2, 3}},
      // Equal keys keep their decoding order.
      {"equal keys", {5, 5, 1}, 1, {0, 2, 1}},
  };
  for (const TOrderCase& c : cases) EXPECT_EQ(RanksOf(c.Keys, c.Depth), c.Ranks) << c.Name;
}

// Bits written most significant first, for building MPEG-4 headers.
class TBits {
public:
  void Put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (Used % 8 == 0) Bytes.push_back(0);
      if ((value >> i) & 1) Bytes.back() |= static_cast<uint8_t>(0x80 >> (Used % 8));
      ++Used;
    }
  }
  void StartCode(uint8_t code) {
    while (Used % 8 != 0) Put(1, 1);  // stuffing to the byte
    for (uint8_t byte : {uint8_t{0}, uint8_t{0}, uint8_t{1}, code}) Put(byte, 8);
  }
  std::vector<uint8_t> Bytes;

private:
  size_t Used = 0;
};

// A video object layer header whose time increments count in 1 / resolution seconds.
void PutLayerHeader(TBits& bits, uint32_t resolution) {
  bits.StartCode(0x20);
  bits.Put(0, 1);           // random_accessible_vol
  bits.Put(1, 8);           // video_object_type_indication: simple
  bits.Put(1, 1);           // is_object_layer_identifier
  bits.Put(2, 4);           // verid
  bits.Put(1, 3);           // priority
  bits.Put(15, 4);          // extended pixel aspect ratio
  bits.Put(0x0101, 16);     // its width and height
  bits.Put(1, 1);           // vol_control_parameters
  bits.Put(1, 2);           // chroma_format
  bits.Put(0, 1);           // low_delay
  bits.Put(1, 1);           // vbv_parameters
  for (int field : {15, 1, 15, 1, 15, 1, 3, 11, 1, 15, 1}) bits.Put(1, field);
  bits.Put(0, 2);           // rectangular shape
  bits.Put(1, 1);           // marker
  bits.Put(resolution, 16);
  bits.Put(1, 1);           // marker
  bits.Put(0, 1);           // fixed_vop_rate
}

// A VOP of a type, coded or not, whose time increment is 3 in `width` bits.
void PutVop(TBits& bits, int type, bool coded, int width) {
  bits.StartCode(0xB6);
  bits.Put(static_cast<uint32_t>(type), 2);
  bits.Put(0b10, 2);        // modulo_time_base: one second passed
  bits.Put(1, 1);           // marker
  bits.Put(3, width);
  bits.Put(1, 1);           // marker
  bits.Put(coded ? 1 : 0, 1);
  if (coded)
    for (int i = 0; i < 24; ++i) bits.Put(0x5A, 8);  // what a coded picture's data might be
}

// Placeholders are told from pictures by the coded flag behind the time increment, whose width the
// layer header gives (5 bits for 25 a second, 15 for 30000), in whatever packet it came.
TEST(Mpeg4Headers, TellsPicturesFromPlaceholders) {
  for (const auto& [resolution, width] : {std::pair{25u, 5}, std::pair{30000u, 15}, std::pair{2u, 1}}) {
    TMpeg4Headers headers;
    TBits first;
    PutLayerHeader(first, resolution);
    PutVop(first, 0, true, width);
    TBits packed;
    PutVop(packed, 1, true, width);
    PutVop(packed, 2, true, width);
    TBits placeholder;
    PutVop(placeholder, 1, false, width);

    const auto vops = headers.Vops(first.Bytes.data(), first.Bytes.size());
    ASSERT_EQ(vops.size(), 1u);
    EXPECT_EQ(vops[0].Type, 0);
    EXPECT_TRUE(vops[0].Coded);
    const auto two = headers.Vops(packed.Bytes.data(), packed.Bytes.size());
    ASSERT_EQ(two.size(), 2u) << resolution;
    EXPECT_EQ(two[0].Start, 0u);
    EXPECT_EQ(two[1].Start, packed.Bytes.size() / 2);
    EXPECT_EQ(two[1].Type, 2);
    EXPECT_TRUE(two[0].Coded && two[1].Coded);
    const auto none = headers.Vops(placeholder.Bytes.data(), placeholder.Bytes.size());
    ASSERT_EQ(none.size(), 1u);
    EXPECT_FALSE(none[0].Coded) << resolution;
  }
}

// Before any layer header, a VOP of a few bytes that is no B-picture counts as a placeholder.
TEST(Mpeg4Headers, WithoutALayerHeaderSmallNonBPicturesArePlaceholders) {
  TMpeg4Headers headers;
  TBits small, smallB, large;
  PutVop(small, 1, false, 5);
  PutVop(smallB, 2, false, 5);
  PutVop(large, 1, true, 5);
  EXPECT_FALSE(headers.Vops(small.Bytes.data(), small.Bytes.size())[0].Coded);
  EXPECT_TRUE(headers.Vops(smallB.Bytes.data(), smallB.Bytes.size())[0].Coded);
  EXPECT_TRUE(headers.Vops(large.Bytes.data(), large.Bytes.size())[0].Coded);
}

TEST(Mpeg4Headers, FindsTheDivXMarkOfPackedPictures) {
  auto userData = [](const std::string& text, bool zeroAfter) {
    TBits bits;
    bits.StartCode(0xB2);
    for (char c : text) bits.Put(static_cast<uint8_t>(c), 8);
    if (zeroAfter) bits.Put(0, 8);
    PutVop(bits, 0, true, 5);
    return bits.Bytes;
  };
  const std::vector<uint8_t> packed = userData("DivX503b1393p", true);
  EXPECT_EQ(TMpeg4Headers::PackedMark(packed.data(), packed.size()), size_t{4 + 12});
  const std::vector<uint8_t> packedEndingAtTheVop = userData("DivX503b1393p", false);
  EXPECT_EQ(TMpeg4Headers::PackedMark(packedEndingAtTheVop.data(), packedEndingAtTheVop.size()), size_t{4 + 12});
  for (const std::string text : {"DivX503b1393", "XviD0050p", "DivXp"}) {
    const std::vector<uint8_t> bytes = userData(text, true);
    if (text == "DivXp") {
      EXPECT_EQ(TMpeg4Headers::PackedMark(bytes.data(), bytes.size()), size_t{4 + 4}) << text;
    } else {
      EXPECT_EQ(TMpeg4Headers::PackedMark(bytes.data(), bytes.size()), std::nullopt) << text;
    }
  }
}

// MPEG B-pictures refer to no other picture: each is shown before the reference picture decoded
// just before it. Decoded I0 P3 B1 B2 P6 B4 B5, they are shown 0 1 2 3 4 5 6.
TEST(PictureKeys, PutMpegBPicturesBeforeTheReferenceDecodedBeforeThem) {
  for (const int codec : {int{AV_CODEC_ID_MPEG4}, int{AV_CODEC_ID_MPEG2VIDEO}}) {
    TPictureKeys keys(codec, nullptr, 0, 1);
    const int types[] = {0, 1, 2, 2, 1, 2, 2};  // I P B B P B B, as the VOP's two bits number them
    std::vector<int64_t> picked;
    for (const int type : types) {
      std::vector<uint8_t> packet;
      if (codec == AV_CODEC_ID_MPEG4) {
        TBits bits;
        PutVop(bits, type, true, 5);
        packet = bits.Bytes;
      } else {
        // A picture header: temporal reference (10 bits) then picture_coding_type, 1 I, 2 P, 3 B.
        TBits bits;
        bits.StartCode(0x00);
        bits.Put(0, 10);
        bits.Put(static_cast<uint32_t>(type + 1), 3);
        bits.Put(0xFFFF, 16);
        packet = bits.Bytes;
      }
      packet.resize(packet.size() + 64, 0);  // the padding FFmpeg's packets carry
      picked.push_back(keys.KeyOf(packet.data(), packet.size() - 64));
    }
    EXPECT_EQ(keys.Depth(), 1);
    EXPECT_EQ(RanksOf(picked, keys.Depth()), (std::vector<int64_t>{0, 3, 1, 2, 6, 4, 5})) << codec;
  }
}

TEST(RetimingNote, SaysWhenAndHowThePicturesAreRetimed) {
  struct TNoteCase {
    int32_t Num, Den;
    TFrameRate Rate;
    const char* Note;
  } cases[] = {
      {30000, 1001, {30, 1}, "The clip runs at 29.97 frames per second; its pictures are timed at 30 to match the sound track."},
      {24000, 1001, {24, 1}, "The clip runs at 23.976 frames per second; its pictures are timed at 24 to match the sound track."},
      {25, 2, {12, 1}, "The clip runs at 12.5 frames per second; its pictures are timed at 12 to match the sound track."},
      {25, 1, {24, 1}, "The clip runs at 25 frames per second; its pictures are timed at 24 to match the sound track."},
      {25, 1, {30000, 1001}, "The clip runs at 25 frames per second; its pictures are timed at 29.97 to match the sound track."},
      {60, 1, {60000, 1001}, "The clip runs at 60 frames per second; its pictures are timed at 59.94 to match the sound track."},
      // Three decimals would read as the rate it differs from.
      {300001, 10000, {30, 1}, "The clip runs at 30.0001 frames per second; its pictures are timed at 30 to match the sound track."},
      // Both say 29.97 as decimals.
      {2997, 100, {30000, 1001},
       "The clip runs at 2997/100 frames per second; its pictures are timed at 30000/1001 to match the sound track."},
      {25, 1, {25, 1}, ""},
      {50, 2, {25, 1}, ""},
      {30000, 1001, {30000, 1001}, ""},
      {24000, 1001, {24000, 1001}, ""},
      {25, 2, {25, 2}, ""},
  };
  for (const TNoteCase& c : cases) EXPECT_EQ(RetimingNote(c.Num, c.Den, c.Rate), c.Note) << c.Num << "/" << c.Den;
}

TEST(FilmFileName, EndsInAFilmContainersExtension) {
  for (const char* name : {"a.mkv", "a.MP4", "dir.x/a.avi", "a.b.Mov"}) EXPECT_TRUE(IsFilmFileName(name)) << name;
  for (const char* name : {"a.wav", "a.mkv.wav", "mkv", "a.webm", "a.mp", ".mkv/a"}) EXPECT_FALSE(IsFilmFileName(name)) << name;
}

} // namespace
