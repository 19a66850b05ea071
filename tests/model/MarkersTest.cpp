// Markers' order, default names, stepping between them, seconds and CSV text; typed positions.
#include "TestFiles.h"
#include "model/Errors.h"
#include "model/FrameText.h"
#include "model/Markers.h"

#include <gtest/gtest.h>

using namespace korvane;
using korvane::test::ErrorOf;

namespace {
// Rates are kept as whole ratios, so the expected numbers below follow from exact arithmetic. Pal
// timecodes are written HH:MM:SS:FF; Ntsc ones HH:MM:SS;FF, with numbers skipped at most minutes,
// which is why frame 1800 reads 00:01:00;02.
constexpr TFrameRate Pal{25, 1}, Ntsc{30000, 1001};

// Puts each marker at frame 0, as the default-name test depends on the names alone.
std::vector<TMarker> Named(std::initializer_list<const char*> names) {
  std::vector<TMarker> markers;
  for (const char* name : names) markers.push_back({0, name});
  return markers;
}
} // namespace

// Only the exact form counts: same case, no leading zero, nothing after the digits, and at most
// nine digits. 999999999 is counted and gives a ten-digit name, while the ten-digit 1234567890 is
// passed over and numbering starts at 1.
TEST(Markers, ANewNameIsOneMoreThanTheHighestDefaultName) {
  struct Case { std::vector<TMarker> markers; const char* next; } cases[] = {
      {{}, "Marker 1"},
      {Named({"Marker 1", "Marker 2"}), "Marker 3"},
      {Named({"Marker 2"}), "Marker 3"},                   // not the first free number
      {Named({"Marker 10", "Marker 9"}), "Marker 11"},     // by number, not by text
      {Named({"Marker 4", "Intro", "Marker 3"}), "Marker 5"},
      // Names that only look like a default one count for nothing.
      {Named({"marker 5", "Marker 07", "Marker 3x", "Marker -4", "Marker ", "Marker 1234567890"}), "Marker 1"},
      {Named({"Marker 999999999"}), "Marker 1000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(NextMarkerName(c.markers), c.next);
}

// The index is that of the first marker with a later frame, so markers sharing a frame stay in the
// order they were added. For frame 50 it is 3, behind both "b" and "c"; from frame 120 on it is 4,
// the list's size, which means appending.
TEST(Markers, ANewMarkerGoesAfterThoseAtItsFrame) {
  const std::vector<TMarker> markers = {{10, "a"}, {50, "b"}, {50, "c"}, {120, "d"}};
  struct Case { int32_t frame; size_t index; } cases[] = {{0, 0}, {10, 1}, {11, 1}, {50, 3}, {119, 3}, {120, 4}, {500, 4}};
  for (const auto& c : cases) EXPECT_EQ(MarkerInsertIndex(markers, c.frame), c.index) << c.frame;
}

// Both searches are strict, so repeated stepping moves on. The two markers at 50 make one stop:
// from 50 the previous is 10, not 50 again, and the next is none, since 120 lies beyond the last
// frame, 99.
TEST(Markers, PreviousAndNextSkipTheFrameItselfAndWhatIsPastTheEnd) {
  // Frames 0 to 99: the marker at 120 is past the end of a clip that got shorter.
  const std::vector<TMarker> markers = {{10, "a"}, {50, "b"}, {50, "c"}, {120, "d"}};
  struct Case { int32_t frame; std::optional<int32_t> previous, next; } cases[] = {
      {0, std::nullopt, 10}, {10, std::nullopt, 50}, {11, 10, 50}, {50, 10, std::nullopt},
      {51, 50, std::nullopt}, {99, 50, std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(PreviousMarkerFrame(markers, c.frame), c.previous) << c.frame;
    // Only the forward search is given the last frame, because that is the direction in which a
    // marker past the end could be met.
    EXPECT_EQ(NextMarkerFrame(markers, c.frame, 99), c.next) << c.frame;
  }
  EXPECT_EQ(NextMarkerFrame({}, 0, 99), std::nullopt);
  EXPECT_EQ(PreviousMarkerFrame({}, 99), std::nullopt);
}

// The time in milliseconds is frame x 1000 x Den / Num, rounded once as a whole number and then
// split into seconds and three decimals. A tie has to be recognised exactly: frame 1 at 16 fps is
// 62.5 ms and gives 0.062, while frame 3 is 187.5 ms and gives 0.188.
TEST(Markers, SecondsAreMillisecondsRoundedTiesToEven) {
  struct Case { int64_t frame; TFrameRate rate; const char* text; } cases[] = {
      {0, Pal, "0.000"}, {1, Pal, "0.040"}, {90000, Pal, "3600.000"},
      {1, Ntsc, "0.033"},        // 33.367 ms
      {1000, Ntsc, "33.367"},    // 33366.67 ms
      {25, Ntsc, "0.834"},       // 834.17 ms
      {1, {2000, 1}, "0.000"},   // 0.5 ms: to the even 0
      {3, {2000, 1}, "0.002"},   // 1.5 ms: to the even 2
      {1, {16, 1}, "0.062"},     // 62.5 ms
      {3, {16, 1}, "0.188"},     // 187.5 ms
      {2147483647, Ntsc, "71654371.022"},  // 2147483647 x 1001 / 30 = 71654371021.57 ms
      {2147483647, {2147483647, 2147483646}, "2147483646.000"},  // past 64 bits on the way
  };
  for (const auto& c : cases) EXPECT_EQ(SecondsText(c.frame, c.rate), c.text) << c.frame << " at " << c.rate.Num;
}

// A comma, a quote, a line feed or a carriage return in the name brings on the quotes, and inner
// quotes are doubled. Outer spaces and UTF-8 bytes pass through unquoted and unchanged, and a line
// feed inside a name is not turned into CR LF.
TEST(Markers, CsvQuotesOnlyNamesThatNeedItAndEndsLinesWithCrLf) {
  const std::vector<TMarker> markers = {
      {0, "Intro"}, {25, "a, b"}, {1800, "say \"hi\""}, {1801, "two\nlines"}, {1802, "cr\r"},
      {36000, "Schlu\xC3\x9F \xE2\x80\x94 ende"}, {36001, " spaced "}};
  // The Ntsc timecodes can be checked by hand: ten minutes hold 17982 frames, so frame 36000 is 36
  // frames after 00:20:00;00, which is 00:20:01;06.
  const std::string expected =
      "Frame,Timecode,Seconds,Name\r\n"
      "0,00:00:00;00,0.000,Intro\r\n"
      "25,00:00:00;25,0.834,\"a, b\"\r\n"
      "1800,00:01:00;02,60.060,\"say \"\"hi\"\"\"\r\n"
      "1801,00:01:00;03,60.093,\"two\nlines\"\r\n"
      "1802,00:01:00;04,60.127,\"cr\r\"\r\n"
      "36000,00:20:01;06,1201.200,Schlu\xC3\x9F \xE2\x80\x94 ende\r\n"
      "36001,00:20:01;07,1201.233, spaced \r\n";
  EXPECT_EQ(MarkersCsv(markers, Ntsc), expected);
  // An empty list still gives the heading line with its line end.
  EXPECT_EQ(MarkersCsv({}, Pal), "Frame,Timecode,Seconds,Name\r\n");
}

// Blanks around the text are dropped. At Ntsc a timecode counts 30 numbers a second less the
// skipped ones: 00:01:00;02 is 1802 - 2 = 1800, and 00:10:00;00 is 18000 - 9 x 2 = 17982, as the
// tenth minute skips none. A colon before the frames is taken there as well.
TEST(FrameText, TypedPositionsAreFrameNumbersOrTimecodes) {
  struct Case { const char* text; TFrameRate rate; int32_t last; int32_t frame; } cases[] = {
      {"0", Pal, 999, 0}, {" 42 ", Pal, 999, 42}, {"999", Pal, 999, 999}, {"0007", Pal, 999, 7},
      {"00:00:01:05", Pal, 999, 30}, {"00:00:39:24", Pal, 999, 999}, {"\t00:00:00:00", Pal, 999, 0},
      {"00:01:00;02", Ntsc, 99999, 1800}, {"00:01:00:02", Ntsc, 99999, 1800}, {"00:10:00;00", Ntsc, 99999, 17982}};
  for (const auto& c : cases) EXPECT_EQ(FrameOfTypedPosition(c.text, c.rate, c.last), c.frame) << c.text;
}

// 00:01:00;00 is refused at Ntsc because that minute starts at ;02. A number too long for an
// integer is still reported as past the end, not as unreadable.
TEST(FrameText, ABadPositionIsRefusedSayingWhy) {
  struct Case { const char* text; TFrameRate rate; const char* says; } cases[] = {
      {"", Pal, "Type a frame number or a timecode (HH:MM:SS:FF)."},
      {"   ", Ntsc, "Type a frame number or a timecode (HH:MM:SS;FF)."},
      {"abc", Pal, "'abc' is neither a frame number nor a timecode at 25 fps (HH:MM:SS:FF, frames 00 to 24)."},
      {"00:00:00:25", Pal, "'00:00:00:25' is neither a frame number nor a timecode at 25 fps"},
      {"-3", Pal, "'-3' is neither"}, {"1.5", Pal, "'1.5' is neither"}, {"12 3", Pal, "'12 3' is neither"},
      {"00:01:00;00", Ntsc, "'00:01:00;00' is neither a frame number nor a timecode at 29.97 fps (HH:MM:SS;FF, frames 00 to 29)."},
      {"1000", Pal, "'1000' is past the end of the clip: its last frame is 999 (00:00:39:24)."},
      {"00:00:40:00", Pal, "'00:00:40:00' is past the end of the clip: its last frame is 999 (00:00:39:24)."},
      {"99999999999999999999999", Pal, "is past the end of the clip"},
  };
  for (const auto& c : cases) {
    const std::string message = ErrorOf([&] { FrameOfTypedPosition(c.text, c.rate, 999); });
    // Looks for a part of the message, so a case may pin just its beginning or its reason. A
    // position wrongly accepted gives an empty message, which fails here too.
    EXPECT_NE(message.find(c.says), std::string::npos) << c.text << ": " << message;
  }
}

