// Timecode text of frame numbers at a frame rate, drop-frame at the 1001 rates of 30 and 60.
#include "model/Timecode.h"

#include <algorithm>
#include <cstdio>

namespace korvane {

TTimecodeCount TimecodeCountOf(TFrameRate rate) {
  TTimecodeCount count;
  // The ratio 30000/1001 is about 29.97 and gives Base 30; the floor of 1 keeps the later
  // divisions by Base from dividing by zero.
  count.Base = std::max<int64_t>(1, RoundTiesEven(static_cast<double>(rate.Num) / static_cast<double>(rate.Den)));
  // 30000/1001 drops 2 and 60000/1001 drops 4, while 24000/1001 fails the remainder test and
  // counts plainly at Base 24.
  if (rate.Den == 1001 && rate.Num % 30000 == 0) count.DropPerMinute = 2 * (rate.Num / 30000);
  return count;
}

std::string TimecodeText(int64_t frame, TFrameRate rate) {
  const TTimecodeCount count = TimecodeCountOf(rate);
  int64_t label = std::max<int64_t>(0, frame);
  if (const int64_t drop = count.DropPerMinute; drop > 0) {
    // Every minute but each tenth begins drop labels late: count the skipped labels back in.
    const int64_t perMinute = 60 * count.Base - drop, perTenMinutes = 600 * count.Base - 9 * drop;
    const int64_t tens = label / perTenMinutes, rest = label % perTenMinutes;
    // The first minute of each ten keeps its full labels, so it is drop frames longer than
    // perMinute; subtracting drop from rest evens that out. At 29.97, frame 1799 gains nothing and
    // reads 00:00:59;29, while frame 1800 becomes label 1802, 00:01:00;02.
    label += 9 * drop * tens + (rest >= drop ? drop * ((rest - drop) / perMinute) : 0);
  }
  const int64_t seconds = label / count.Base;
  char text[48];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld%c%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60),
                count.DropPerMinute > 0 ? ';' : ':', static_cast<long long>(label % count.Base));
  return text;
}

std::optional<int64_t> FrameOfTimecode(std::string_view text, TFrameRate rate) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  int64_t fields[4] = {};
  size_t at = 0;
  for (int field = 0; field < 4; ++field) {
    const size_t begin = at;
    // A seventh digit stays unread and then fails the separator or end check, which also bounds
    // the value.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - begin < 6)
      fields[field] = fields[field] * 10 + (text[at++] - '0');
    if (at == begin || (field > 0 && at - begin > 2)) return std::nullopt;
    if (field < 3) {
      if (at >= text.size() || !(text[at] == ':' || (field == 2 && text[at] == ';'))) return std::nullopt;
      ++at;
    }
  }
  if (at != text.size()) return std::nullopt;
  const TTimecodeCount count = TimecodeCountOf(rate);
  const int64_t hours = fields[0], minutes = fields[1], seconds = fields[2], frames = fields[3];
  if (minutes >= 60 || seconds >= 60 || frames >= count.Base) return std::nullopt;
  const int64_t totalMinutes = hours * 60 + minutes, drop = count.DropPerMinute;
  // At 29.97, 00:01:00;00 and 00:01:00;01 name no frame, but 00:10:00;00 does.
  if (drop > 0 && seconds == 0 && minutes % 10 != 0 && frames < drop) return std::nullopt;
  // Takes back the labels skipped in every minute begun except the tenths: 00:01:00;02 is 1802 - 2
  // = 1800, and 00:10:00;00 is 18000 - 18 = 17982.
  return ((totalMinutes * 60 + seconds) * count.Base + frames) - drop * (totalMinutes - totalMinutes / 10);
}

} // namespace korvane
