// Writes the fixture clips through FFmpeg's encoders and reads the frame numbers back from pictures.
#include "ClipMaker.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

namespace korvane::clips {

namespace {

// PaintFrame draws a frame's number as light and dark cells on a 4 by 4 grid, and ReadFrameNumber
// gets it back from a decoded picture, so a frame can be identified after lossy coding or scaling.
// WriteClip paints, encodes and muxes such frames, while TEncoder owns the FFmpeg objects through
// its early returns. DecodeInDisplayOrder goes the other way and hands the pictures to the
// functions below it. Painter and reader share these constants and BitOfCell, which keeps their
// layouts in step.
constexpr int Grid = 4;
constexpr int RedCell = 0;
// Cells 1 to 14 lie between the markers and hold bits 0 to 13, so numbers 0 to 16383 can be read
// back; 16384 would be painted like 0.
constexpr int BlueCell = Grid * Grid - 1;

// Cell c of the grid in reading order; bits fill the cells other than the two markers.
int BitOfCell(int c) { return c < BlueCell ? c - 1 : -1; }

// A hash instead of a random generator: the same pixel and frame give the same value from 0 to 31,
// so a clip is painted alike on every run. The arithmetic is unsigned, so overflow just wraps.
uint8_t Noise(int x, int y, int n) {
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^
               static_cast<uint32_t>(n) * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return static_cast<uint8_t>(h & 31);
}

// Members start as null and the destructor accepts them so, which lets WriteClip return at any
// step without cleaning up by itself.
struct TEncoder {
  AVFormatContext* out = nullptr;
  AVCodecContext* enc = nullptr;
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* toEncoder = nullptr;
  std::vector<uint8_t> rgb;

  ~TEncoder() {
    sws_freeContext(toEncoder);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    // avformat_free_context does not close the file, so it is closed first, while the context
    // still holds the handle.
    if (out && out->pb) avio_closep(&out->pb);
    avformat_free_context(out);
  }

  // Moves every packet the encoder has ready into the file.
  int Drain() {
    for (;;) {
      int r = avcodec_receive_packet(enc, packet);
      // EAGAIN means the encoder wants another frame, EOF that it has been flushed and emptied.
      // Both are normal ends here; other negative codes go back to the caller.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
      if (r < 0) return r;
      if (packet->duration <= 0) packet->duration = 1;  // else the last frame has no length in MP4 and MKV
      // The muxer may replace the stream's time base when the header is written. With 1/25 in the
      // encoder and 1/1000 in the stream, time 3 becomes 120. The duration set above counts
      // encoder ticks, so it has to be set before this.
      av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // The muxer takes over the packet's data and leaves the packet blank, so the same one can be
      // used for the next round.
      r = av_interleaved_write_frame(out, packet);
      if (r < 0) return r;
    }
  }
};

// 3-3-2 bits of red, green and blue index a palette of those colours.
void ToPalette(const uint8_t* rgb, int stride, int width, int height, AVFrame* frame) {
  // For PAL8 the second plane is the palette: 256 entries of 32 bits, alpha in the top byte, then
  // red, green and blue.
  auto* colours = reinterpret_cast<uint32_t*>(frame->data[1]);
  for (uint32_t i = 0; i < 256; ++i)
    colours[i] = 0xFF000000u | ((i >> 5) * 255 / 7) << 16 | ((i >> 2 & 7) * 255 / 7) << 8 | (i & 3) * 255 / 3;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = rgb + static_cast<size_t>(y) * stride + 3 * x;
      // Light grey 220, 220, 220 gives 6, 6 and 3, index 219, whose colour is 218, 218, 255. That
      // spread of 37 stays under the 60 that ReadFrameNumber still accepts as grey.
      frame->data[0][static_cast<size_t>(y) * frame->linesize[0] + x] =
          static_cast<uint8_t>((p[0] >> 5) << 5 | (p[1] >> 5) << 2 | p[2] >> 6);
    }
}

std::string Failed(const char* what, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return std::string(what) + ": " + text;
}

} // namespace

// The stride is in bytes and may exceed 3 * width; padding bytes are left untouched. The picture
// depends on the arguments alone.
void PaintFrame(uint8_t* rgb, int stride, int width, int height, int n, bool textured, bool colourGrain) {
  for (int y = 0; y < height; ++y) {
    uint8_t* row = rgb + static_cast<size_t>(y) * stride;
    int cy = std::min(y * Grid / height, Grid - 1);
    for (int x = 0; x < width; ++x) {
      int cell = cy * Grid + std::min(x * Grid / width, Grid - 1);
      uint8_t r, g, b;
      if (cell == RedCell) {
        r = 230, g = 20, b = 20;
      } else if (cell == BlueCell) {
        r = 20, g = 20, b = 230;
      } else {
        // For n = 5, binary 101, cells 1 and 3 are light and the other number cells dark.
        uint8_t v = (n >> BitOfCell(cell)) & 1 ? 220 : 30;
        r = g = b = v;
      }
      // The shift t stays within -20 to 19, so light cells keep 200 to 239 and dark ones 10 to 49,
      // well clear of the reader's threshold of 128.
      if (textured) {
        // A checkerboard panning 3 pixels a frame under a little grain: detail that moves, as in footage.
        int t = (((x + 3 * n) / 8 + y / 8) % 2 ? 16 : -16) + (Noise(x, y, n) & 7) - 4;
        // The shifted coordinates give green and blue grain of their own, -16 to 15 on top of t,
        // so the colour varies from pixel to pixel and not just the brightness.
        const int tg = colourGrain ? t + (Noise(x + 7919, y, n) & 31) - 16 : t;
        const int tb = colourGrain ? t + (Noise(x, y + 7919, n) & 31) - 16 : t;
        r = static_cast<uint8_t>(std::clamp(r + t, 0, 255));
        // With colour grain the sum can leave the byte range: 20 - 36 is -16, which would wrap to
        // a bright 240 without the clamp.
        g = static_cast<uint8_t>(std::clamp(g + tg, 0, 255));
        b = static_cast<uint8_t>(std::clamp(b + tb, 0, 255));
      }
      row[3 * x] = r;
      row[3 * x + 1] = g;
      row[3 * x + 2] = b;
    }
  }
}

// Returns -1 when the picture does not look like a painted frame, so a wrong picture is not
// mistaken for some number.
int ReadFrameNumber(const TRgbPicture& picture) {
  const int w = picture.Width(), h = picture.Height();
  // From 4 pixels a side upwards every cell covers at least one pixel, which keeps count below
  // from being zero in the divisions.
  if (w < Grid || h < Grid) return -1;
  int n = 0;
  for (int cell = 0; cell < Grid * Grid; ++cell) {
    // Average the middle third of the cell, away from the edges the codecs blur.
    int x0 = (cell % Grid) * w / Grid, x1 = (cell % Grid + 1) * w / Grid;
    int y0 = (cell / Grid) * h / Grid, y1 = (cell / Grid + 1) * h / Grid;
    // In a picture 64 wide, cell 1 spans 16 to 32 and columns 21 to 26 are averaged.
    int mx0 = x0 + (x1 - x0) / 3, mx1 = std::max(mx0 + 1, x1 - (x1 - x0) / 3);
    int my0 = y0 + (y1 - y0) / 3, my1 = std::max(my0 + 1, y1 - (y1 - y0) / 3);
    long sum[3] = {0, 0, 0}, count = 0;
    for (int y = my0; y < my1; ++y)
      for (int x = mx0; x < mx1; ++x, ++count)
        for (int c = 0; c < 3; ++c) sum[c] += picture.Row(y)[3 * x + c];
    int r = sum[0] / count, g = sum[1] / count, b = sum[2] / count;
    if (cell == RedCell) {
      // Painted as 230, 20, 20, the marker has wide room for coding loss. A picture turned upside
      // down or with red and blue swapped fails here.
      if (!(r > 150 && g < 100 && b < 100)) return -1;
    } else if (cell == BlueCell) {
      if (!(b > 150 && r < 100 && g < 100)) return -1;
    } else if (std::max({r, g, b}) - std::min({r, g, b}) > 60) {
      return -1;
    } else if (g > 128) {
      // The three channels are within 60 of each other at this point, so green can stand for the
      // brightness.
      n |= 1 << BitOfCell(cell);
    }
  }
  return n;
}

// Returns an empty string on success, else the reason. The order is fixed by FFmpeg: open the
// encoder, copy its parameters, write the header, then packets, then the trailer.
std::string WriteClip(const std::string& path, const TClipPlan& plan) {
  const AVCodec* codec = avcodec_find_encoder_by_name(plan.Codec.c_str());
  if (!codec) return "no encoder " + plan.Codec;
  TEncoder e;
  int r = avformat_alloc_output_context2(&e.out, nullptr, nullptr, path.c_str());
  if (r < 0) return Failed("output", r);
  e.stream = avformat_new_stream(e.out, nullptr);
  e.enc = avcodec_alloc_context3(codec);
  e.frame = av_frame_alloc();
  e.packet = av_packet_alloc();
  if (!e.stream || !e.enc || !e.frame || !e.packet) return "out of memory";

  e.enc->width = plan.Width;
  e.enc->height = plan.Height;
  // When times are given, their count sets the number of frames, and Frames and FirstPts are not
  // used.
  const bool varying = !plan.Times90k.empty();
  // The time base is the inverse of the rate, so one tick is one frame: 30000/1001 frames a second
  // gives ticks of 1001/30000 s.
  e.enc->time_base = varying ? AVRational{1, 90000} : AVRational{plan.RateDen, plan.RateNum};
  e.enc->framerate = {plan.RateNum, plan.RateDen};
  e.enc->gop_size = plan.Gop;
  e.enc->max_b_frames = plan.BFrames;
  // The encoder's first listed format is the default, BGR24 if it lists none. An unknown name in
  // the plan turns into AV_PIX_FMT_NONE and is refused below.
  e.enc->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_BGR24;
  if (!plan.PixelFormat.empty()) e.enc->pix_fmt = av_get_pix_fmt(plan.PixelFormat.c_str());
  if (e.enc->pix_fmt == AV_PIX_FMT_NONE) return "no pixel format " + plan.PixelFormat;
  if (e.enc->pix_fmt == AV_PIX_FMT_YUVJ420P) e.enc->color_range = AVCOL_RANGE_JPEG;
  if (codec->id == AV_CODEC_ID_MJPEG || codec->id == AV_CODEC_ID_MPEG4) {
    // Asks for a constant quantiser of 4 instead of a target bit rate; global_quality is in lambda
    // units, hence the factor.
    e.enc->flags |= AV_CODEC_FLAG_QSCALE;
    e.enc->global_quality = FF_QP2LAMBDA * 4;
  }
  // Formats such as MP4 keep the codec headers in the container and not in the packets. The
  // encoder has to know this before it is opened.
  if (e.out->oformat->flags & AVFMT_GLOBALHEADER) e.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  r = avcodec_open2(e.enc, codec, nullptr);
  if (r < 0) return Failed("encoder", r);
  // Copied after opening, since the encoder fills in its header data while it opens.
  r = avcodec_parameters_from_context(e.stream->codecpar, e.enc);
  if (r < 0) return Failed("parameters", r);
  e.stream->time_base = e.enc->time_base;
  AVStream* sound = nullptr;
  if (!plan.Sound.empty()) {
    sound = avformat_new_stream(e.out, nullptr);
    if (!sound) return "out of memory";
    // The samples are stored as plain PCM with no encoder, so the fields an encoder would supply
    // are filled in by hand.
    AVCodecParameters* par = sound->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_PCM_S16LE;
    par->format = AV_SAMPLE_FMT_S16;
    par->sample_rate = plan.SoundRate;
    av_channel_layout_default(&par->ch_layout, plan.SoundChannels);
    par->bits_per_coded_sample = 16;
    // Bytes per sample frame: 4 for stereo.
    par->block_align = 2 * plan.SoundChannels;
    par->bit_rate = int64_t{16} * plan.SoundChannels * plan.SoundRate;
    sound->time_base = AVRational{1, plan.SoundRate};
  }
  r = avio_open(&e.out->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (r < 0) return Failed("open", r);
  // Both streams must exist by now, and their time bases are final only after this call.
  r = avformat_write_header(e.out, nullptr);
  if (r < 0) return Failed("header", r);

  e.frame->format = e.enc->pix_fmt;
  e.frame->width = plan.Width;
  e.frame->height = plan.Height;
  e.frame->color_range = e.enc->color_range;
  r = av_frame_get_buffer(e.frame, 0);
  if (r < 0) return Failed("frame", r);
  const bool palette = e.enc->pix_fmt == AV_PIX_FMT_PAL8;  // swscale writes no palette: done by hand
  if (!palette) {
    e.toEncoder = sws_getContext(plan.Width, plan.Height, AV_PIX_FMT_RGB24, plan.Width, plan.Height,
                                 e.enc->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!e.toEncoder) return "no converter";
  }
  const int rgbStride = plan.Width * 3;
  e.rgb.resize(static_cast<size_t>(rgbStride) * plan.Height);
  // A flag per frame: long clips may skip almost all of theirs.
  const int frames = varying ? static_cast<int>(plan.Times90k.size()) : plan.Frames;
  // A negative frame count becomes an empty list here, not a huge size.
  std::vector<bool> skipped(static_cast<size_t>(std::max(frames, 0)));
  for (int n : plan.Skipped)
    if (n >= 0 && n < frames) skipped[static_cast<size_t>(n)] = true;
  for (int n = 0; n < frames; ++n) {
    // A skipped frame leaves a hole, and later ones keep their number and time: 5 frames without
    // number 2 are stamped 0, 1, 3, 4 when FirstPts is 0.
    if (skipped[static_cast<size_t>(n)]) continue;
    // The encoder may still hold the previous picture, for instance while it reorders B-frames.
    // This gives the frame a buffer of its own before it is overwritten.
    r = av_frame_make_writable(e.frame);
    if (r < 0) return Failed("writable", r);
    PaintFrame(e.rgb.data(), rgbStride, plan.Width, plan.Height, n, plan.Textured, plan.ColourGrain);
    const uint8_t* src[1] = {e.rgb.data()};
    if (palette)
      ToPalette(e.rgb.data(), rgbStride, plan.Width, plan.Height, e.frame);
    else if (sws_scale(e.toEncoder, src, &rgbStride, 0, plan.Height, e.frame->data, e.frame->linesize) != plan.Height)
      return "convert failed";
    e.frame->pts = varying ? plan.Times90k[static_cast<size_t>(n)] : plan.FirstPts + n;
    r = avcodec_send_frame(e.enc, e.frame);
    if (r < 0) return Failed("encode", r);
    // Emptying the encoder after each frame keeps it ready to accept the next one.
    r = e.Drain();
    if (r < 0) return Failed("write", r);
  }
  // A null frame starts the flush; without it the pictures the encoder still holds back would be
  // missing from the end of the clip.
  r = avcodec_send_frame(e.enc, nullptr);
  if (r < 0) return Failed("flush", r);
  r = e.Drain();
  if (r < 0) return Failed("write", r);
  if (sound) {
    // Packets of 1024 frames, each timed where its first frame lies.
    const int64_t total = static_cast<int64_t>(plan.Sound.size()) / plan.SoundChannels;
    for (int64_t first = 0; first < total; first += 1024) {
      const int64_t count = std::min<int64_t>(1024, total - first);
      // With a gap at 1500 the packets cover 0 to 1024, 1024 to 1500 and 1500 onwards. The strict
      // comparison keeps a packet that begins at the gap from being cut to nothing.
      const int64_t end = plan.SoundGapAt > first && plan.SoundGapAt < first + count ? plan.SoundGapAt : first + count;
      const int bytes = static_cast<int>((end - first) * 2 * plan.SoundChannels);
      r = av_new_packet(e.packet, bytes);
      if (r < 0) return Failed("sound packet", r);
      std::memcpy(e.packet->data, plan.Sound.data() + first * plan.SoundChannels, static_cast<size_t>(bytes));
      e.packet->pts = e.packet->dts =
          plan.SoundStart + first + (plan.SoundGapAt > 0 && first >= plan.SoundGapAt ? plan.SoundGap : 0);
      e.packet->duration = end - first;
      e.packet->stream_index = sound->index;
      // Times were counted in sample frames and now move to the time base the muxer settled on.
      av_packet_rescale_ts(e.packet, AVRational{1, plan.SoundRate}, sound->time_base);
      r = av_interleaved_write_frame(e.out, e.packet);
      if (r < 0) return Failed("sound write", r);
      // The loop adds 1024 again, so the next packet begins exactly at end.
      first = end - 1024;  // a packet cut at the gap goes on from there
    }
  }
  // Also writes out packets still queued for interleaving. The file itself is closed by TEncoder's
  // destructor.
  r = av_write_trailer(e.out);
  if (r < 0) return Failed("trailer", r);
  return "";
}

namespace {

// Decodes the best video stream of path from start to end (the decoder drained), each picture
// converted to RGB at width x height (its own size when 0) by swscale with these flags and the range
// and matrix the frame declares, as FFmpeg's scale filter does; `take` gets it with its timestamp in
// the stream's time base. False when the clip cannot be read.
bool DecodeInDisplayOrder(const std::string& path, int width, int height, int swsFlags,
                          const std::function<void(TRgbPicture&& picture, int64_t pts, AVRational timeBase)>& take) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return false;
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> formatOwner(
      format, [](AVFormatContext* f) { avformat_close_input(&f); });
  if (avformat_find_stream_info(format, nullptr) < 0) return false;
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream < 0) return false;
  const AVRational timeBase = format->streams[stream]->time_base;
  const AVCodecParameters* par = format->streams[stream]->codecpar;
  const AVCodec* kind = avcodec_find_decoder(par->codec_id);
  AVCodecContext* codec = kind ? avcodec_alloc_context3(kind) : nullptr;
  // Declared after formatOwner, so the decoder is freed before the file is closed.
  std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> codecOwner(
      codec, [](AVCodecContext* c) { avcodec_free_context(&c); });
  if (!codec || avcodec_parameters_to_context(codec, par) < 0) return false;
  codec->thread_count = 1;
  codec->pkt_timebase = timeBase;
  if (avcodec_open2(codec, kind, nullptr) < 0) return false;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* toRgb = nullptr;
  // Runs until the decoder has nothing more to give for now, since one packet may yield no picture
  // or several.
  auto takePictures = [&] {
    while (avcodec_receive_frame(codec, frame) >= 0) {
      const int w = width > 0 ? width : frame->width, h = height > 0 ? height : frame->height;
      // The converter is kept between frames and rebuilt if the size or pixel format changes
      // within the stream.
      toRgb = sws_getCachedContext(toRgb, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), w, h,
                                   AV_PIX_FMT_RGB24, swsFlags, nullptr, nullptr, nullptr);
      TRgbPicture picture;
      if (toRgb && picture.Resize(w, h)) {
        int* inTable = nullptr;
        int* outTable = nullptr;
        int inFull = 0, outFull = 0, brightness = 0, contrast = 0, saturation = 0;
        // Replaces just the source matrix and range, and passes the other settings back as they
        // were read.
        if (sws_getColorspaceDetails(toRgb, &inTable, &inFull, &outTable, &outFull, &brightness, &contrast,
                                     &saturation) >= 0)
          sws_setColorspaceDetails(toRgb, sws_getCoefficients(frame->colorspace),
                                   inFull || frame->color_range == AVCOL_RANGE_JPEG, outTable, outFull, brightness,
                                   contrast, saturation);
        uint8_t* dst[4] = {picture.Bits(), nullptr, nullptr, nullptr};
        int dstStride[4] = {picture.Stride(), 0, 0, 0};
        sws_scale(toRgb, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
      }
      // Called even if no conversion took place, so the number of pictures still matches the
      // number of decoded frames.
      take(std::move(picture), frame->best_effort_timestamp, timeBase);
      av_frame_unref(frame);
    }
  };
  while (packet && frame && av_read_frame(format, packet) >= 0) {
    // Packets of other streams are passed over. An empty packet could be taken as the end of the
    // stream, after which the decoder refuses more.
    if (packet->stream_index == stream && packet->size > 0) avcodec_send_packet(codec, packet);
    av_packet_unref(packet);
    takePictures();
  }
  // A null packet releases the pictures held back for reordering.
  avcodec_send_packet(codec, nullptr);
  takePictures();
  sws_freeContext(toRgb);
  av_frame_free(&frame);
  av_packet_free(&packet);
  return true;
}

} // namespace

// A clip that cannot be opened or decoded gives an empty list.
std::vector<TRgbPicture> PicturesInDisplayOrder(const std::string& path, int width, int height, int swsFlags) {
  std::vector<TRgbPicture> pictures;
  DecodeInDisplayOrder(path, width, height, swsFlags,
                       [&](TRgbPicture&& picture, int64_t, AVRational) { pictures.push_back(std::move(picture)); });
  return pictures;
}

// Keeps each picture's own size; the number is -1 for a picture that is empty or not recognised,
// and its time is still recorded.
std::vector<TStoredPicture> StoredPictures(const std::string& path) {
  std::vector<TStoredPicture> stored;
  DecodeInDisplayOrder(path, 0, 0, SWS_BILINEAR, [&](TRgbPicture&& picture, int64_t pts, AVRational timeBase) {
    stored.push_back({picture.Empty() ? -1 : ReadFrameNumber(picture), pts, timeBase.num, timeBase.den});
  });
  return stored;
}

std::vector<int> NumbersInDisplayOrder(const std::string& path) {
  std::vector<int> numbers;
  for (const TRgbPicture& picture : PicturesInDisplayOrder(path, 0, 0, SWS_BILINEAR))
    numbers.push_back(picture.Empty() ? -1 : ReadFrameNumber(picture));
  return numbers;
}

// Patches the first "strh" chunk of an AVI file held in memory. The 8 skips the chunk's name and
// length, so offset counts from its data. The value is stored low byte first: 0x0102 becomes 02 01
// 00 00. Without the chunk or enough room, bytes stay unchanged and the result is false.
bool PatchStreamHeader(std::string& bytes, size_t offset, uint32_t value) {
  const size_t strh = bytes.find("strh");
  if (strh == std::string::npos || strh + 8 + offset + 4 > bytes.size()) return false;
  for (int i = 0; i < 4; ++i) bytes[strh + 8 + offset + i] = static_cast<char>(value >> (8 * i));
  return true;
}

} // namespace korvane::clips
