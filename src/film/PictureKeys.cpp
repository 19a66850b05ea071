// TPictureKeys: picture order counts through FFmpeg's H.264 parser; MPEG picture types read from the start codes.
#include "film/PictureKeys.h"

#include "model/Errors.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <climits>
#include <cstring>

namespace korvane {

namespace {

// Room for the B-pictures between two reference pictures in the MPEG keys.
constexpr int64_t ReferenceSpacing = int64_t{1} << 24;
// Room for the picture order counts of one IDR period in the H.264 keys.
constexpr int64_t PeriodSpacing = int64_t{1} << 34;

constexpr int H264IdrSlice = 5;

// The byte after the first start code 00 00 01 <code> in data, or -1.
int ByteAfterStartCode(const uint8_t* data, size_t size, uint8_t code) {
  for (size_t i = 0; i + 4 < size; ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == code) return data[i + 4];
  return -1;
}

constexpr int H264FirstSlice = 1;

// Whether an access unit's pictures are IDR pictures: the type of its first slice, after the
// parameter sets and messages before it. NAL units come after start codes, or behind lengths of
// lengthSize bytes (the MP4 form some AVI files carry too).
bool HasIdrSlice(const uint8_t* data, size_t size, int lengthSize) {
  auto isSlice = [](uint8_t header) {
    const int type = header & 0x1F;
    return type >= H264FirstSlice && type <= H264IdrSlice;
  };
  if (lengthSize == 0) {
    // memchr finds the 01 of each start code 00 00 01 far faster than a look at every byte.
    for (size_t one = 2; one + 1 < size;) {
      const auto* found = static_cast<const uint8_t*>(std::memchr(data + one, 1, size - 1 - one));
      if (!found) return false;
      one = static_cast<size_t>(found - data);
      if (data[one - 1] == 0 && data[one - 2] == 0 && isSlice(data[one + 1]))
        return (data[one + 1] & 0x1F) == H264IdrSlice;
      ++one;
    }
    return false;
  }
  size_t at = 0;
  while (at + static_cast<size_t>(lengthSize) < size) {
    size_t length = 0;
    for (int i = 0; i < lengthSize; ++i) length = length << 8 | data[at + static_cast<size_t>(i)];
    at += static_cast<size_t>(lengthSize);
    if (length == 0 || length > size - at) return false;
    if (isSlice(data[at])) return (data[at] & 0x1F) == H264IdrSlice;
    at += length;
  }
  return false;
}

} // namespace

// FFmpeg's H.264 parser, which works out each picture's order count from the slice headers and the
// parameter sets seen before.
struct TPictureKeys::TH264 {
  AVCodecParserContext* Parser = nullptr;
  AVCodecContext* Context = nullptr;
  int LengthSize = 0;  // 0: start codes
  int64_t Period = 0;  // IDR pictures seen

  ~TH264() {
    av_parser_close(Parser);
    avcodec_free_context(&Context);
  }
};

bool TPictureKeys::Supports(int codecId) {
  switch (codecId) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO: return true;
    default: return false;
  }
}

TPictureKeys::TPictureKeys(int codecId, const uint8_t* extradata, size_t extradataSize, int reorderDepth)
    : Codec(codecId) {
  if (Codec != AV_CODEC_ID_H264) return;  // MPEG: a B-picture waits for no other, a reference for one
  HeldBack = reorderDepth > 0 ? reorderDepth : 1;
  H264 = std::make_unique<TH264>();
  H264->Parser = av_parser_init(AV_CODEC_ID_H264);
  H264->Context = avcodec_alloc_context3(nullptr);
  if (!H264->Parser || !H264->Context) throw TUserError("There is not enough memory to read the clip's pictures.");
  H264->Parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
  if (extradata && extradataSize > 0 && extradataSize < INT_MAX / 2) {
    H264->Context->extradata = static_cast<uint8_t*>(av_mallocz(extradataSize + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!H264->Context->extradata) throw TUserError("There is not enough memory to read the clip's pictures.");
    std::copy(extradata, extradata + extradataSize, H264->Context->extradata);
    H264->Context->extradata_size = static_cast<int>(extradataSize);
    // An "avcC" record (version 1) stores NAL units behind lengths of 1 to 4 bytes.
    if (extradataSize >= 7 && extradata[0] == 1) H264->LengthSize = (extradata[4] & 3) + 1;
  }
}

TPictureKeys::~TPictureKeys() = default;

int64_t TPictureKeys::ReferenceOrderKey(bool bPicture) {
  // Reference n (counted from 1) gets n * spacing; the B-pictures decoded after it are shown
  // before it, after the reference before it.
  if (!bPicture) {
    BSinceReference = 0;
    return ++References * ReferenceSpacing;
  }
  return (References - 1) * ReferenceSpacing + 1 + BSinceReference++;
}

int64_t TPictureKeys::KeyOf(const uint8_t* data, size_t size) {
  switch (Codec) {
    case AV_CODEC_ID_MPEG4: {
      // vop_coding_type, the two bits after the VOP start code: 0 I, 1 P, 2 B, 3 S.
      const int after = ByteAfterStartCode(data, size, 0xB6);
      return ReferenceOrderKey(after >= 0 && (after >> 6) == 2);
    }
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO: {
      // picture_coding_type, after the 10-bit temporal reference: 1 I, 2 P, 3 B.
      int second = -1;
      for (size_t i = 0; i + 5 < size && second < 0; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0) second = data[i + 5];
      return ReferenceOrderKey(second >= 0 && ((second >> 3) & 7) == 3);
    }
    case AV_CODEC_ID_H264: {
      if (HasIdrSlice(data, size, H264->LengthSize)) ++H264->Period;
      uint8_t* parsed = nullptr;
      int parsedSize = 0;
      // The parser takes the whole access unit (PARSER_FLAG_COMPLETE_FRAMES) and reports no failure:
      // what it could not read leaves the count as it was.
      if (size < static_cast<size_t>(INT_MAX))
        av_parser_parse2(H264->Parser, H264->Context, &parsed, &parsedSize, data, static_cast<int>(size),
                         AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      return H264->Period * PeriodSpacing + int64_t{H264->Parser->output_picture_number} + INT_MAX;
    }
    default: return 0;
  }
}

} // namespace korvane
