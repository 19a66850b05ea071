// TFilmWriter over FFmpeg: the output context and its file, the copied video stream, the sound encoder and the interleaved writing.
#include "film/FilmWriter.h"

#include "film/SoundEncoder.h"

#include "model/Errors.h"
#include "model/Numbers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace korvane {

namespace {

// One frame's time, Den / Num seconds: the time base of the pictures' numbers.
AVRational FrameTimeOf(TFrameRate rate) { return AVRational{static_cast<int>(rate.Den), static_cast<int>(rate.Num)}; }

const char* FormatName(TFilmContainer container) {
  switch (container) {
    case TFilmContainer::Matroska: return "matroska";
    case TFilmContainer::Mp4: return "mp4";
    case TFilmContainer::Avi: return "avi";
    case TFilmContainer::QuickTime: return "mov";
  }
  return "matroska";
}

AVCodecID SoundCodec(TFilmContainer container) {
  switch (container) {
    case TFilmContainer::Matroska: return AV_CODEC_ID_FLAC;
    case TFilmContainer::Mp4: return AV_CODEC_ID_ALAC;  // FFmpeg 5.1 still calls FLAC in MP4 experimental
    case TFilmContainer::Avi:
    case TFilmContainer::QuickTime: return AV_CODEC_ID_PCM_S16LE;
  }
  return AV_CODEC_ID_FLAC;
}

// The source's codec tag where the container knows it for the same codec or has none of its own
// for the codec; otherwise none, so that the container chooses its own (an AVI's "XVID" becomes
// MP4's "mp4v").
uint32_t TagFor(const AVOutputFormat* format, const AVCodecParameters* video) {
  if (!format->codec_tag) return video->codec_tag;
  unsigned int own = 0;
  if (av_codec_get_id(format->codec_tag, video->codec_tag) == video->codec_id ||
      !av_codec_get_tag2(format->codec_tag, video->codec_id, &own))
    return video->codec_tag;
  return 0;
}

// FFmpeg's own buffer of 32 KiB made a system call of every 32 KiB of the film; writes of several
// MiB at once, on the other hand, went slower into the page cache than 1 MiB at a time.
constexpr int BufferBytes = 1 << 20;
constexpr int WriteBytes = 1 << 20;
// The disk's writing is started for every 8 MiB written, so that little is left for the flush to
// the disk that makes the film safe before it takes the target's place.
constexpr int64_t WritebackBytes = int64_t{8} << 20;
// The most an MP4 or QuickTime index takes beyond its tables and the codecs' setup bytes: the
// headers of the movie, its two tracks and their boxes, edit lists.
constexpr int64_t IndexFixedBytes = 64 << 10;
// The most the index's tables take for a picture (a time, a display offset, two kinds of sync
// entry, a dependency byte, a size, and a chunk's entry and 64-bit offset, were the picture a
// chunk of its own) and for a packet of sound (a time, a size, a chunk).
constexpr int64_t IndexBytesPerPicture = 8 + 8 + 4 + 1 + 4 + 4 + 12 + 8;
constexpr int64_t IndexBytesPerSoundPacket = 8 + 4 + 12 + 8;
// What FFmpeg's MP4 writer puts after the file's type and the room kept: 8 bytes of free space (for
// a 64-bit size should the media data need one) and the media data's header.
constexpr int64_t MediaHeaderBytes = 16;

uint32_t BigEndian32(const uint8_t* at) {
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

} // namespace

// The film's file, written by FFmpeg through these callbacks, and a thread that starts the disk's
// writing of what was written (sparing the writing thread the work of it).
struct TFilmWriter::TFile {
  int Fd = -1;
  int64_t Position = 0;   // where the descriptor stands
  int64_t End = 0;        // the size written
  int64_t TypeBytes = 0;  // the size of an MP4's first box, its type, seen being written at 0

  std::mutex Lock;
  std::condition_variable Changed;
  int64_t WritebackAsked = 0;  // the disk's writing is wanted for the bytes before
  int64_t WritebackDone = 0;   // and has been started for those before
  bool Closing = false;
  std::thread Writeback;

  ~TFile() { Close(); }

  // 0, or the errno of the file's creation.
  int Open(const std::string& name) {
    Fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (Fd < 0) return errno;
    try {
      Writeback = std::thread([this] { StartWriting(); });
    } catch (const std::system_error&) {
      // No thread to be had: the disk writes at the flush, as it would have without.
    }
    return 0;
  }

  // Closes the file; 0, or the errno of a write that failed late.
  int Close() {
    {
      std::lock_guard<std::mutex> guard(Lock);
      Closing = true;
    }
    Changed.notify_all();
    if (Writeback.joinable()) Writeback.join();
    if (Fd < 0) return 0;
    const int closed = ::close(Fd);
    Fd = -1;
    return closed == 0 ? 0 : errno;
  }

  void StartWriting() {
    std::unique_lock<std::mutex> lock(Lock);
    for (;;) {
      Changed.wait(lock, [&] { return Closing || WritebackAsked > WritebackDone; });
      if (Closing) return;
      const int64_t from = WritebackDone, to = WritebackAsked;
      lock.unlock();
      // Only a start: the disk's writing goes on while the export does.
      ::sync_file_range(Fd, from, to - from, SYNC_FILE_RANGE_WRITE);
      lock.lock();
      WritebackDone = to;
    }
  }

  static int Write(void* opaque, uint8_t* data, int size) {
    TFile& file = *static_cast<TFile*>(opaque);
    if (file.Position == 0 && size >= 8 && std::memcmp(data + 4, "ftyp", 4) == 0) file.TypeBytes = BigEndian32(data);
    for (int done = 0; done < size;) {
      const ssize_t n = ::write(file.Fd, data + done, static_cast<size_t>(std::min(WriteBytes, size - done)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return AVERROR(errno);
      if (n == 0) return AVERROR(EIO);
      done += static_cast<int>(n);
      file.Position += n;
    }
    file.End = std::max(file.End, file.Position);
    if (file.Writeback.joinable() && file.End - file.WritebackAsked >= WritebackBytes) {
      {
        std::lock_guard<std::mutex> guard(file.Lock);
        file.WritebackAsked = file.End;
      }
      file.Changed.notify_one();
    }
    return size;
  }

  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    TFile& file = *static_cast<TFile*>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE) {
      struct stat status {};
      return ::fstat(file.Fd, &status) == 0 ? static_cast<int64_t>(status.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(file.Fd, offset, whence);
    if (at < 0) return AVERROR(errno);
    file.Position = at;
    return at;
  }
};

// What FFmpeg holds for the file being written; the output's buffer is ours.
struct TFilmWriter::TFfmpeg {
  AVFormatContext* Output = nullptr;
  AVStream* Video = nullptr;
  AVStream* Sound = nullptr;
  AVStream* ClipSound = nullptr;
  AVPacket* Packet = nullptr;

  ~TFfmpeg() {
    av_packet_free(&Packet);
    if (Output && Output->pb) {
      av_freep(&Output->pb->buffer);
      avio_context_free(&Output->pb);
    }
    avformat_free_context(Output);
  }
};

bool TFilmWriter::CanHold(TFilmContainer container, int codecId) {
  const AVOutputFormat* format = av_guess_format(FormatName(container), nullptr, nullptr);
  if (!format) return false;
  return avformat_query_codec(format, static_cast<AVCodecID>(codecId), FF_COMPLIANCE_NORMAL) == 1;
}

void TFilmWriter::Fail(int code) const {
  if (code == AVERROR(ENOSPC) || code == AVERROR(EFBIG) || code == AVERROR(EDQUOT))
    throw TUserError("Cannot write the film " + Target + ": the disk is full.");
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  throw TUserError("Cannot write the film " + Target + " (" + text + ").");
}

TFilmWriter::TFilmWriter(const std::string& writeName, const std::string& target, TFilmContainer container,
                         const AVCodecParameters* video, TFrameRate rate, bool reordered, const TFilmSize& expected,
                         bool clipSoundStream)
    : Target(target), Container(container), Reordered(reordered), File(std::make_unique<TFile>()),
      Ffmpeg(std::make_unique<TFfmpeg>()) {
  TFfmpeg& f = *Ffmpeg;
  // "file:" keeps a name with a colon ("take:1/film.mkv") a file's name, never a protocol's.
  const std::string url = "file:" + writeName;
  Check(avformat_alloc_output_context2(&f.Output, nullptr, FormatName(container), url.c_str()));
  f.Packet = av_packet_alloc();
  if (!f.Packet) Fail(AVERROR(ENOMEM));

  f.Video = avformat_new_stream(f.Output, nullptr);
  if (!f.Video) Fail(AVERROR(ENOMEM));
  Check(avcodec_parameters_copy(f.Video->codecpar, video));
  f.Video->codecpar->codec_tag = TagFor(f.Output->oformat, video);
  f.Video->time_base = FrameTimeOf(rate);
  f.Video->avg_frame_rate = av_inv_q(f.Video->time_base);
  f.Video->sample_aspect_ratio = video->sample_aspect_ratio;
  f.Video->disposition = AV_DISPOSITION_DEFAULT;

  Encoder = std::make_unique<TSoundEncoder>(avcodec_get_name(SoundCodec(container)),
                                            (f.Output->oformat->flags & AVFMT_GLOBALHEADER) != 0,
                                            [this](int code) { Fail(code); });
  f.Sound = avformat_new_stream(f.Output, nullptr);
  if (!f.Sound) Fail(AVERROR(ENOMEM));
  Check(Encoder->FillParameters(f.Sound->codecpar));
  f.Sound->time_base = AVRational{1, static_cast<int>(EngineSampleRate)};
  f.Sound->disposition = AV_DISPOSITION_DEFAULT;
  if (clipSoundStream) {
    ClipEncoder = std::make_unique<TSoundEncoder>(avcodec_get_name(SoundCodec(container)),
                                                  (f.Output->oformat->flags & AVFMT_GLOBALHEADER) != 0,
                                                  [this](int code) { Fail(code); });
    f.ClipSound = avformat_new_stream(f.Output, nullptr);
    if (!f.ClipSound) Fail(AVERROR(ENOMEM));
    Check(ClipEncoder->FillParameters(f.ClipSound->codecpar));
    f.ClipSound->time_base = AVRational{1, static_cast<int>(EngineSampleRate)};
    // Named for players that list the streams: MP4 and QuickTime keep the name as the handler's.
    Check(av_dict_set(&f.ClipSound->metadata, "title", "Clip sound", 0));
    Check(av_dict_set(&f.ClipSound->metadata, "handler_name", "Clip sound", 0));
  }

  if (const int error = File->Open(writeName); error != 0) Fail(AVERROR(error));
  auto* buffer = static_cast<uint8_t*>(av_malloc(BufferBytes));
  if (!buffer) Fail(AVERROR(ENOMEM));
  f.Output->pb = avio_alloc_context(buffer, BufferBytes, 1, File.get(), nullptr, &TFile::Write, &TFile::Seek);
  if (!f.Output->pb) {
    av_free(buffer);
    Fail(AVERROR(ENOMEM));
  }
  // Matroska hands over a whole cluster at a time: written from there, not copied through the buffer.
  if (container == TFilmContainer::Matroska) f.Output->pb->direct = 1;
  AVDictionary* options = nullptr;
  if (container == TFilmContainer::Mp4 || container == TFilmContainer::QuickTime) KeepIndexRoom(expected, &options);
  // Matroska stores uncompressed RGB pictures only as an AVI would, behind a bitmap header.
  if (container == TFilmContainer::Matroska && video->codec_id == AV_CODEC_ID_RAWVIDEO)
    if (const int set = av_dict_set(&options, "allow_raw_vfw", "1", 0); set < 0) {
      av_dict_free(&options);
      Fail(set);
    }
  // A checksum of every cluster, which Matroska leaves optional, cost a quarter of the export.
  if (container == TFilmContainer::Matroska)
    if (const int set = av_dict_set(&options, "write_crc32", "0", 0); set < 0) {
      av_dict_free(&options);
      Fail(set);
    }
  const int r = avformat_write_header(f.Output, &options);
  av_dict_free(&options);
  Check(r);
  if (IndexRoom > 0) {
    // The room is left unwritten; a box of free space over it keeps the file readable should the
    // index outgrow it (Finish).
    avio_flush(f.Output->pb);
    Check(f.Output->pb->error);
    const int64_t at = File->TypeBytes;
    if (at > 0 && avio_tell(f.Output->pb) == at + IndexRoom + MediaHeaderBytes) {
      avio_seek(f.Output->pb, at, SEEK_SET);
      avio_wb32(f.Output->pb, static_cast<unsigned>(IndexRoom));
      avio_write(f.Output->pb, reinterpret_cast<const unsigned char*>("free"), 4);
      avio_seek(f.Output->pb, at + IndexRoom + MediaHeaderBytes, SEEK_SET);
      RoomIsFreeBox = true;
    }
  }
}

// The index of an MP4 or QuickTime film goes ahead of the pictures, so that the film plays while it
// is still being downloaded: into room kept for it after the file's type, as much as an index of
// the film expected can take, rather than by moving all of the film along at the end.
void TFilmWriter::KeepIndexRoom(const TFilmSize& expected, AVDictionary** options) {
  const int frameSamples = Encoder->FrameSamples();
  const int64_t packets = (expected.SoundFrames / frameSamples + 2) * (ClipEncoder ? 2 : 1);
  IndexRoom = expected.IndexRoom >= 0 ? expected.IndexRoom
                                      : IndexBytesAtMost(std::max<int64_t>(expected.Pictures, 0), packets);
  IndexRoom = std::clamp<int64_t>(IndexRoom, 16, INT_MAX);
  if (const int set = av_dict_set_int(options, "moov_size", IndexRoom, 0); set < 0) {
    av_dict_free(options);
    Fail(set);
  }
}

int64_t TFilmWriter::IndexBytesAtMost(int64_t pictures, int64_t soundPackets) const {
  const int64_t setup = Ffmpeg->Video->codecpar->extradata_size + Ffmpeg->Sound->codecpar->extradata_size +
                        (Ffmpeg->ClipSound ? Ffmpeg->ClipSound->codecpar->extradata_size : 0);
  return IndexFixedBytes + 2 * setup + pictures * IndexBytesPerPicture + soundPackets * IndexBytesPerSoundPacket;
}

// The encoder's thread ends before the file's contexts go.
TFilmWriter::~TFilmWriter() {
  ClipEncoder.reset();
  Encoder.reset();
}

int TFilmWriter::TickNum() const { return Ffmpeg->Video->time_base.num; }
int TFilmWriter::TickDen() const { return Ffmpeg->Video->time_base.den; }

void TFilmWriter::WriteVideo(AVPacket* packet) {
  TFfmpeg& f = *Ffmpeg;
  if (Container == TFilmContainer::Avi) {
    // An AVI times a picture by its chunk's place (its ticks are frames): from the first chunk on,
    // one after the other where pictures are reordered, else with empty chunks (written by FFmpeg)
    // over the gaps.
    if (PicturesWritten == 0) FirstPicture = packet->pts;
    packet->dts = packet->pts = Reordered ? PicturesWritten : packet->pts - FirstPicture;
  }
  ++PicturesWritten;
  packet->stream_index = f.Video->index;
  Check(av_interleaved_write_frame(f.Output, packet));
}

void TFilmWriter::WriteSound(const uint8_t* data, size_t size) {
  Encoder->Give(data, size);
  WriteEncodedSound(false);
}

// Writes the packets of sound the encoder has ready; with wait, all of them to the track's end.
void TFilmWriter::WriteEncodedSound(bool wait) {
  TFfmpeg& f = *Ffmpeg;
  const AVRational samples{1, static_cast<int>(EngineSampleRate)};
  while (Encoder->Take(f.Packet, wait)) {
    SoundWritten = f.Packet->pts + f.Packet->duration;
    av_packet_rescale_ts(f.Packet, samples, f.Sound->time_base);
    f.Packet->stream_index = f.Sound->index;
    ++SoundPackets;
    Check(av_interleaved_write_frame(f.Output, f.Packet));
  }
}

void TFilmWriter::WriteClipSound(const uint8_t* data, size_t size) {
  ClipEncoder->Give(data, size);
  WriteEncodedClipSound(false);
}

void TFilmWriter::WriteEncodedClipSound(bool wait) {
  TFfmpeg& f = *Ffmpeg;
  const AVRational samples{1, static_cast<int>(EngineSampleRate)};
  while (ClipEncoder->Take(f.Packet, wait)) {
    av_packet_rescale_ts(f.Packet, samples, f.ClipSound->time_base);
    f.Packet->stream_index = f.ClipSound->index;
    ++SoundPackets;
    Check(av_interleaved_write_frame(f.Output, f.Packet));
  }
}

void TFilmWriter::EndSound() {
  Encoder->End();
  WriteEncodedSound(true);
  if (ClipEncoder) {
    ClipEncoder->End();
    WriteEncodedClipSound(true);
  }
}

void TFilmWriter::Finish() {
  TFfmpeg& f = *Ffmpeg;
  if (IndexRoom > 0 && IndexBytesAtMost(PicturesWritten, SoundPackets) > IndexRoom) {
    // More than expected (a clip running on long past the track): the index may not fit, and goes
    // ahead of the pictures by FFmpeg's second pass, which moves the rest of the file along.
    if (!RoomIsFreeBox) Fail(AVERROR_BUG);
    Check(av_opt_set_int(f.Output->priv_data, "moov_size", 0, 0));
    Check(av_opt_set(f.Output->priv_data, "movflags", "+faststart", 0));
  }
  Check(av_write_trailer(f.Output));
  avio_flush(f.Output->pb);
  Check(f.Output->pb->error);
  // A write that failed late shows only when the file is closed.
  if (const int error = File->Close(); error != 0) Fail(AVERROR(error));
}

} // namespace korvane
