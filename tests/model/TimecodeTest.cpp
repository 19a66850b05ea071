// Timecode text at whole, 1001 and drop-frame rates, and reading it back.
#include "model/Timecode.h"

#include <gtest/gtest.h>

using namespace korvane;

namespace {
// Rates are exact fractions: 30000/1001 is about 29.97 frames a second.
constexpr TFrameRate Pal{25, 1}, Whole30{30, 1}, Film{24000, 1001}, Ntsc{30000, 1001}, Ntsc60{60000, 1001};
}

// At 30000/1001, ten minutes hold 18000 - 9 * 2 = 17982 frames, and an hour six times that,
// 107892. Hours run past 24 without wrapping, and a semicolon before the frame field marks
// drop-frame text.
TEST(Timecode, TextOfFrames) {
  struct Case { int64_t frame; TFrameRate rate; const char* text; } cases[] = {
      {0, Pal, "00:00:00:00"}, {24, Pal, "00:00:00:24"}, {25, Pal, "00:00:01:00"},
      {89999, Pal, "00:59:59:24"}, {90000, Pal, "01:00:00:00"}, {2250000, Pal, "25:00:00:00"},
      {1800, Whole30, "00:01:00:00"},
      // 23.976 counts 24 labels a second and drops none.
      {86400, Film, "01:00:00:00"},
      // Drop-frame: labels ;00 and ;01 are skipped at every minute but each tenth.
      {1799, Ntsc, "00:00:59;29"}, {1800, Ntsc, "00:01:00;02"}, {3597, Ntsc, "00:01:59;29"},
      {3598, Ntsc, "00:02:00;02"}, {17981, Ntsc, "00:09:59;29"}, {17982, Ntsc, "00:10:00;00"},
      {17984, Ntsc, "00:10:00;02"}, {107892, Ntsc, "01:00:00;00"},
      // At 59.94 four labels go.
      {3599, Ntsc60, "00:00:59;59"}, {3600, Ntsc60, "00:01:00;04"}, {35964, Ntsc60, "00:10:00;00"}};
  for (const auto& c : cases) EXPECT_EQ(TimecodeText(c.frame, c.rate), c.text) << c.frame << " at " << c.rate.Num;
}

TEST(Timecode, ReadsWhatItWrites) {
  // The frames sit on both sides of the label jumps: 1799 and 1800 straddle the first drop at
  // 29.97, 17982 starts the tenth minute, and 107891 is the last frame before one hour.
  for (TFrameRate rate : {Pal, Film, Ntsc, Ntsc60})
    for (int64_t frame : {0, 1, 1799, 1800, 1801, 3598, 17982, 35964, 107891, 500000})
      EXPECT_EQ(FrameOfTimecode(TimecodeText(frame, rate), rate), frame) << frame << " at " << rate.Num;
}

TEST(Timecode, ReadsTextAsTyped) {
  // Fields may be one digit long, spaces around the text are accepted, and a colon before the
  // frames also reads at a drop-frame rate. Six hour digits pass and seven fail; 123456 hours at
  // 25 fps is 11111040000 frames, which needs 64 bits.
  struct Case { const char* text; TFrameRate rate; std::optional<int64_t> frame; } cases[] = {
      {" 00:00:01:00 ", Pal, 25}, {"1:2:3:4", Pal, (62 * 60 + 3) * 25 + 4}, {"00:10:00;00", Ntsc, 17982},
      {"00:10:00:00", Ntsc, 17982}, {"123456:00:00:00", Pal, int64_t{123456} * 90000},
      // Out of range, dropped labels, and malformed text.
      {"00:00:00:25", Pal, std::nullopt}, {"00:60:00:00", Pal, std::nullopt}, {"00:00:60:00", Pal, std::nullopt},
      {"00:01:00;00", Ntsc, std::nullopt}, {"00:01:00;01", Ntsc, std::nullopt}, {"00:01:00;03", Ntsc60, std::nullopt},
      {"", Pal, std::nullopt}, {"00:00:00", Pal, std::nullopt}, {"00:00:00:00x", Pal, std::nullopt},
      {"00;00:00:00", Pal, std::nullopt}, {"00:000:00:00", Pal, std::nullopt}, {"1234567:00:00:00", Pal, std::nullopt},
      {"-1:00:00:00", Pal, std::nullopt}};
  // An empty optional equals only another empty one, so rejected text cannot pass as frame 0.
  for (const auto& c : cases) EXPECT_EQ(FrameOfTimecode(c.text, c.rate), c.frame) << c.text;
}
