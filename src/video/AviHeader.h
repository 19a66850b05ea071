// ReadAviStreamStart and WriteAviStreamStart: the start field of one stream header of an AVI file, without FFmpeg.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvane {

// The dwStart field (the stream's first frame number) of the stream header in the
// streamNumber-th stream list (counted from 0) of the AVI file at path, when that stream is a
// video stream ("vids"). Empty when the file is not an AVI file, has no such stream, or its
// header lists are damaged; every chunk is checked against its list and the file's end.
// FFmpeg keeps this field to itself, yet it is what places a late stream's frames on the clip.
std::optional<uint32_t> ReadAviStreamStart(const std::string& path, int streamNumber);

// Sets that same field in place (FFmpeg's AVI writer always writes 0 there). False when the file
// has no such header or cannot be written.
bool WriteAviStreamStart(const std::string& path, int streamNumber, uint32_t start);

} // namespace korvane
