// Markers: insertion order, default names, the nearest marker either side, CSV text.
#include "model/Markers.h"

#include "model/FileIO.h"
#include "model/Timecode.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>

namespace korvane {

// Keeps markers in frame order and turns them into CSV text. The lookups are binary searches, so
// the vector must already be sorted by Frame. A new marker goes after those already on its frame,
// which keeps equal frames in insertion order, and the search for the next marker reuses that
// index because it lies past every marker on the frame. Saving builds the whole text in memory
// first, then passes it to the file replacement.
size_t MarkerInsertIndex(const std::vector<TMarker>& markers, int32_t frame) {
  const auto at = std::upper_bound(markers.begin(), markers.end(), frame,
                                   [](int32_t f, const TMarker& m) { return f < m.Frame; });
  return static_cast<size_t>(at - markers.begin());
}

namespace {

// The number of a name "Marker N" (N plain decimal digits), or 0 for any other name.
int64_t DefaultNameNumber(std::string_view name) {
  constexpr std::string_view prefix = "Marker ";
  if (!name.starts_with(prefix)) return 0;
  const std::string_view digits = name.substr(prefix.size());
  // Nine digits at most keep the number far from overflow when one is added; "Marker 07" counts as
  // a name of the user's own.
  if (digits.empty() || digits.size() > 9 || digits.front() == '0') return 0;
  int64_t n = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  return error == std::errc() && end == digits.data() + digits.size() ? n : 0;
}

bool NeedsQuotes(std::string_view field) { return field.find_first_of(",\"\r\n") != std::string_view::npos; }

void AppendField(std::string& out, std::string_view field) {
  if (!NeedsQuotes(field)) {
    out += field;
    return;
  }
  out += '"';
  for (const char c : field) {
    // A quote inside a quoted field is doubled: a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

} // namespace

// Gaps are not filled: "Marker 1" and "Marker 4" give "Marker 5", and no markers give "Marker 1".
std::string NextMarkerName(const std::vector<TMarker>& markers) {
  int64_t highest = 0;
  for (const TMarker& m : markers) highest = std::max(highest, DefaultNameNumber(m.Name));
  return "Marker " + std::to_string(highest + 1);
}

std::optional<int32_t> PreviousMarkerFrame(const std::vector<TMarker>& markers, int32_t frame) {
  const auto after = std::lower_bound(markers.begin(), markers.end(), frame,
                                      [](const TMarker& m, int32_t f) { return m.Frame < f; });
  // The search stops at the first marker at or after frame, so the one before it is strictly
  // earlier.
  if (after == markers.begin()) return std::nullopt;
  return std::prev(after)->Frame;
}

std::optional<int32_t> NextMarkerFrame(const std::vector<TMarker>& markers, int32_t frame, int32_t lastFrame) {
  const size_t at = MarkerInsertIndex(markers, frame);
  if (at == markers.size() || markers[at].Frame > lastFrame) return std::nullopt;
  return markers[at].Frame;
}

std::string SecondsText(int64_t frame, TFrameRate rate) {
  // In 128 bits: a box's rate may have a denominator near 2^31.
  const __int128 scaled = static_cast<__int128>(std::max<int64_t>(0, frame)) * rate.Den * 1000;
  __int128 millis = scaled / rate.Num;
  const __int128 twiceRest = 2 * (scaled % rate.Num);
  // Rounds to the nearest millisecond, ties to even: at 16/1, frame 1 is 62.5 ms and gives 0.062,
  // frame 3 is 187.5 ms and gives 0.188.
  if (twiceRest > rate.Num || (twiceRest == rate.Num && millis % 2 != 0)) ++millis;
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(millis / 1000),
                static_cast<long long>(millis % 1000));
  return text;
}

std::string MarkersCsv(const std::vector<TMarker>& markers, TFrameRate rate) {
  std::string out = "Frame,Timecode,Seconds,Name\r\n";
  for (const TMarker& m : markers) {
    out += std::to_string(m.Frame);
    out += ',';
    out += TimecodeText(m.Frame, rate);
    out += ',';
    out += SecondsText(m.Frame, rate);
    out += ',';
    AppendField(out, m.Name);
    out += "\r\n";
  }
  return out;
}

void SaveMarkersCsv(const std::string& fileName, const std::vector<TMarker>& markers, TFrameRate rate) {
  const std::string text = MarkersCsv(markers, rate);
  WriteFileReplacing(fileName, [&](const TByteSink& sink) {
    sink(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  });
}

} // namespace korvane
