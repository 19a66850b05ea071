// Markers: their order on the timeline, their default names, stepping between them, their CSV export.
#pragma once

#include "model/Numbers.h"
#include "model/Project.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// Where a marker at frame goes among markers kept in frame order: after those at the same frame,
// so that markers at one frame stay in the order they were added.
size_t MarkerInsertIndex(const std::vector<TMarker>& markers, int32_t frame);

// "Marker N" for a new marker: N is one more than the highest number of a name "Marker N" among
// the markers (1 when there is none), so that a new name never repeats one still there.
std::string NextMarkerName(const std::vector<TMarker>& markers);

// The frame of the nearest marker before frame, or after it up to lastFrame (a marker past the end
// of a shorter clip is not gone to); nothing where there is none.
std::optional<int32_t> PreviousMarkerFrame(const std::vector<TMarker>& markers, int32_t frame);
std::optional<int32_t> NextMarkerFrame(const std::vector<TMarker>& markers, int32_t frame, int32_t lastFrame);

// The time of frame (0 or more) from the clip's start in seconds, to the millisecond, the exact
// quotient rounded to nearest with ties to even: "83.417".
std::string SecondsText(int64_t frame, TFrameRate rate);

// The markers as CSV text (RFC 4180): the line "Frame,Timecode,Seconds,Name", then one line a
// marker in their order, each line ended by CR LF. A name holding a comma, a double quote, a CR or
// an LF is written in double quotes with its double quotes doubled; other fields need none.
std::string MarkersCsv(const std::vector<TMarker>& markers, TFrameRate rate);
// Writes MarkersCsv through the safe save: a failure leaves the file as it was.
void SaveMarkersCsv(const std::string& fileName, const std::vector<TMarker>& markers, TFrameRate rate);

} // namespace korvane
