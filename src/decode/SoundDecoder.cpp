// Decoding sound files through FFmpeg: choosing a reproducible decoder, reading packets, handing out interleaved blocks.
#include "decode/SoundDecoder.h"

#include "decode/FfmpegShared.h"
#include "model/FileIO.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/cpu.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace korvane {

void SilenceFfmpegLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

bool DecodedKindOf(int sampleFormat, TDecodedKind& kind) {
  switch (av_get_packed_sample_fmt(static_cast<AVSampleFormat>(sampleFormat))) {
  case AV_SAMPLE_FMT_U8: kind = TDecodedKind::UInt8; return true;
  case AV_SAMPLE_FMT_S16: kind = TDecodedKind::Int16; return true;
  case AV_SAMPLE_FMT_S32: kind = TDecodedKind::Int32; return true;
  case AV_SAMPLE_FMT_S64: kind = TDecodedKind::Int64; return true;
  case AV_SAMPLE_FMT_FLT: kind = TDecodedKind::Float32; return true;
  case AV_SAMPLE_FMT_DBL: kind = TDecodedKind::Float64; return true;
  default: return false;
  }
}

namespace {

// The reason FFmpeg gives for a failure, as words that end a sentence.
std::string ErrorWords(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (av_strerror(code, text, sizeof text) < 0) return "error " + std::to_string(code);
  std::string words = text;
  if (words.size() > 1 && std::isupper(static_cast<unsigned char>(words[0])) &&
      !std::isupper(static_cast<unsigned char>(words[1])))
    words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
  return words;
}

// A file FFmpeg reads through a descriptor of ours rather than opening the name itself: opened
// so that no read waits (a name may be a pipe, or a file of the system such as /proc/kmsg whose
// reads wait for events), and read at positions of its own. Used by FFmpeg's calls on one thread.
struct TInputFile {
  TFileDescriptor File{-1};
  std::string FileName;
  uint64_t Position = 0;
  // Why a read was refused because it would have waited; empty while none was.
  std::string WaitRefusal;
};

constexpr int InputBufferBytes = 32768;  // what FFmpeg's own file reader uses

int ReadInput(void* opaque, uint8_t* buffer, int size) {
  TInputFile& input = *static_cast<TInputFile*>(opaque);
  // No exception may cross FFmpeg's C code: a refusal is kept for the decoder to report.
  try {
    const ssize_t got = ReadFileAt(input.File.Get(), input.Position, buffer, static_cast<size_t>(size), input.FileName);
    if (got < 0) return AVERROR(errno != 0 ? errno : EIO);
    if (got == 0) return AVERROR_EOF;
    input.Position += static_cast<uint64_t>(got);
    return static_cast<int>(got);
  } catch (const TSpecialFileError& e) {
    input.WaitRefusal = e.Why;
  } catch (...) {
  }
  return AVERROR(EIO);  // not EAGAIN, which some of FFmpeg's readers would try again for ever
}

int64_t SeekInput(void* opaque, int64_t offset, int whence) {
  TInputFile& input = *static_cast<TInputFile*>(opaque);
  struct stat info {};
  const int how = whence & ~AVSEEK_FORCE;
  if (how == AVSEEK_SIZE || how == SEEK_END) {
    if (::fstat(input.File.Get(), &info) != 0) return AVERROR(errno);
    if (how == AVSEEK_SIZE) return static_cast<int64_t>(info.st_size);
  }
  int64_t base = 0;
  if (how == SEEK_CUR) base = static_cast<int64_t>(input.Position);
  else if (how == SEEK_END) base = static_cast<int64_t>(info.st_size);
  else if (how != SEEK_SET) return AVERROR(EINVAL);
  if (offset < -base) return AVERROR(EINVAL);
  input.Position = static_cast<uint64_t>(base + offset);
  return base + offset;
}

// Frees a context made by MakeInput, with its buffer (which FFmpeg may have replaced) and its file.
void FreeInput(AVIOContext*& context) {
  if (!context) return;
  delete static_cast<TInputFile*>(context->opaque);
  av_freep(&context->buffer);
  avio_context_free(&context);
}

// A reading context over fileName opened by OpenFileForReading; null when there is no memory. Its
// open throws as OpenFileForReading does.
AVIOContext* MakeInput(const std::string& fileName) {
  auto input = std::make_unique<TInputFile>();
  uint64_t size = 0;
  input->File = OpenFileForReading(fileName, size);
  input->FileName = fileName;
  auto* buffer = static_cast<uint8_t*>(av_malloc(InputBufferBytes));
  if (!buffer) return nullptr;
  AVIOContext* context = avio_alloc_context(buffer, InputBufferBytes, 0, input.get(), ReadInput, nullptr, SeekInput);
  if (!context) {
    av_free(buffer);
    return nullptr;
  }
  input.release();  // owned by the context from here on
  return context;
}

// FFmpeg's opening of further files a file names (a playlist's entries): local files only, so that a
// project from elsewhere makes the editor fetch nothing from the network, each read through a
// context of ours like the first. Names with a scheme other than "file:" are refused.
int OpenNamedInput(AVFormatContext*, AVIOContext** context, const char* url, int flags, AVDictionary**) {
  if (flags & AVIO_FLAG_WRITE) return AVERROR(EPERM);
  const char* path = url;
  if (!av_strstart(url, "file:", &path)) {
    const char* colon = std::strchr(url, ':');
    const char* slash = std::strchr(url, '/');
    if (colon && (!slash || colon < slash)) return AVERROR(EPERM);
  }
  try {
    *context = MakeInput(path);
  } catch (...) {
    return AVERROR(EACCES);
  }
  return *context ? 0 : AVERROR(ENOMEM);
}

int CloseNamedInput(AVFormatContext*, AVIOContext* context) {
  FreeInput(context);
  return 0;
}

struct TDecodeState {
  AVFormatContext* Format = nullptr;
  AVIOContext* Input = nullptr;
  AVCodecContext* Codec = nullptr;
  AVPacket* Packet = nullptr;
  AVFrame* Frame = nullptr;
  ~TDecodeState() {
    av_frame_free(&Frame);
    av_packet_free(&Packet);
    avcodec_free_context(&Codec);
    avformat_close_input(&Format);  // leaves Input, which is ours, to us
    FreeInput(Input);
  }
};

bool IsIntegerFormat(AVSampleFormat format) {
  switch (av_get_packed_sample_fmt(format)) {
  case AV_SAMPLE_FMT_U8:
  case AV_SAMPLE_FMT_S16:
  case AV_SAMPLE_FMT_S32:
  case AV_SAMPLE_FMT_S64: return true;
  default: return false;
  }
}

// True when every output format the decoder declares is an integer one.
bool HasIntegerOutput(const AVCodec* codec) {
  if (!codec->sample_fmts || codec->sample_fmts[0] == AV_SAMPLE_FMT_NONE) return false;
  for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
    if (!IsIntegerFormat(*f)) return false;
  return true;
}

// FFmpeg's own decoder of id, not an outside library's (whose processor dispatch FFmpeg cannot
// steer) nor an experimental one, in FFmpeg's order of preference; else whatever FFmpeg has.
const AVCodec* ChooseDecoder(AVCodecID id) {
  void* iterator = nullptr;
  while (const AVCodec* codec = av_codec_iterate(&iterator))
    if (codec->id == id && av_codec_is_decoder(codec) && !codec->wrapper_name &&
        !(codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL))
      return codec;
  return avcodec_find_decoder(id);
}

// The vector instructions every processor of the architecture has (on x86-64, up to SSE2):
// FFmpeg's routines of that level run alike on every such processor.
int BaselineCpuFlags() {
#if defined(__x86_64__)
  return AV_CPU_FLAG_MMX | AV_CPU_FLAG_MMXEXT | AV_CPU_FLAG_SSE | AV_CPU_FLAG_SSE2 | AV_CPU_FLAG_CMOV;
#elif defined(__aarch64__)
  return AV_CPU_FLAG_ARMV8 | AV_CPU_FLAG_NEON;
#else
  return 0;  // plain C
#endif
}

// Opens the decoder. One computing in floating point is set up with the routines of the
// architecture's baseline only: the later vector versions (AVX, FMA) round differently, so its
// output would depend on the processor. FFmpeg picks its routines when a decoder opens, from
// processor flags that are global, so the flags are forced only around the opening, one opening
// at a time.
int OpenDecoder(AVCodecContext* context, const AVCodec* codec) {
  if (HasIntegerOutput(codec)) return avcodec_open2(context, codec, nullptr);
  static std::mutex flagsLock;
  std::lock_guard<std::mutex> lock(flagsLock);
  av_force_cpu_flags(BaselineCpuFlags());
  const int result = avcodec_open2(context, codec, nullptr);
  av_force_cpu_flags(-1);  // back to what the processor offers
  return result;
}

// The first two of channels channels of count frames as interleaved stereo: from the planes of
// a planar format, or from packed frames of more than two channels.
template <typename T>
void TakeStereo(const uint8_t* const* data, bool planar, int channels, size_t count, uint8_t* out) {
  T* o = reinterpret_cast<T*>(out);
  if (planar) {
    const T* left = reinterpret_cast<const T*>(data[0]);
    const T* right = reinterpret_cast<const T*>(data[1]);
    for (size_t i = 0; i < count; ++i) {
      o[2 * i] = left[i];
      o[2 * i + 1] = right[i];
    }
  } else {
    const T* in = reinterpret_cast<const T*>(data[0]);
    const size_t stride = static_cast<size_t>(channels);
    for (size_t i = 0; i < count; ++i) {
      o[2 * i] = in[i * stride];
      o[2 * i + 1] = in[i * stride + 1];
    }
  }
}

// The stream's length as its container states it, in seconds; 0 when unknown.
double StatedSeconds(const AVFormatContext* format, const AVStream* stream) {
  if (stream->duration > 0 && stream->time_base.num > 0 && stream->time_base.den > 0)
    return double(stream->duration) * stream->time_base.num / stream->time_base.den;
  if (format->duration > 0) return double(format->duration) / AV_TIME_BASE;
  return 0;
}

class TBlockMaker {
public:
  TBlockMaker(const TDecodedBlockSink& sink, double seconds) : Sink(sink), Seconds(seconds) {}

  // Hands the frame's samples to the sink; false when the frame's format is not one of samples.
  bool Emit(const AVFrame* frame) {
    if (frame->nb_samples <= 0) return true;
    const AVSampleFormat format = static_cast<AVSampleFormat>(frame->format);
    TDecodedFormat decoded;
    const int channels = frame->ch_layout.nb_channels;
    if (!DecodedKindOf(format, decoded.Kind) || channels <= 0 || frame->sample_rate <= 0) return false;
    decoded.Channels = static_cast<uint16_t>(std::min(channels, 2));
    decoded.SampleRate = static_cast<uint32_t>(frame->sample_rate);
    decoded.Seconds = Seconds;
    const size_t count = static_cast<size_t>(frame->nb_samples);
    const bool planar = av_sample_fmt_is_planar(format);
    if (channels == 1 || (!planar && channels == 2)) {
      Sink(decoded, frame->extended_data[0], count);  // already laid out as wanted
      return true;
    }
    const size_t size = static_cast<size_t>(av_get_bytes_per_sample(format));
    Scratch.resize(count * 2 * size);
    switch (size) {
    case 1: TakeStereo<uint8_t>(frame->extended_data, planar, channels, count, Scratch.data()); break;
    case 2: TakeStereo<uint16_t>(frame->extended_data, planar, channels, count, Scratch.data()); break;
    case 4: TakeStereo<uint32_t>(frame->extended_data, planar, channels, count, Scratch.data()); break;
    case 8: TakeStereo<uint64_t>(frame->extended_data, planar, channels, count, Scratch.data()); break;
    default: return false;
    }
    Sink(decoded, Scratch.data(), count);
    return true;
  }

private:
  const TDecodedBlockSink& Sink;
  double Seconds;
  std::vector<uint8_t> Scratch;
};

} // namespace

void DecodeSoundFile(const std::string& fileName, const TDecodedBlockSink& sink) {
  SilenceFfmpegLog();
  TDecodeState s;
  try {
    s.Input = MakeInput(fileName);
  } catch (const TSpecialFileError&) {
    throw;
  } catch (const TUserError&) {
    throw TDecodeError("it cannot be opened", false);
  }
  s.Format = avformat_alloc_context();
  if (!s.Input || !s.Format) throw TDecodeError("there was not enough memory to decode it", false);
  const TInputFile& input = *static_cast<const TInputFile*>(s.Input->opaque);
  // After a failure of FFmpeg's, a read that would have waited is the reason to give.
  auto checkReads = [&] {
    if (!input.WaitRefusal.empty()) throw TSpecialFileError(fileName, input.WaitRefusal);
  };
  s.Format->pb = s.Input;
  s.Format->io_open = OpenNamedInput;
  s.Format->io_close2 = CloseNamedInput;
  // The name is given for its extension, which helps FFmpeg tell the format; the "file:" prefix
  // keeps a name with a colon from being taken for another protocol where FFmpeg resolves the
  // names a playlist holds relative to it. The list of allowed protocols still guards any open
  // that does not go through OpenNamedInput.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  int r = avformat_open_input(&s.Format, ("file:" + fileName).c_str(), nullptr, &options);
  av_dict_free(&options);
  checkReads();
  if (r < 0) throw TDecodeError("FFmpeg cannot read it (" + ErrorWords(r) + ")", false);
  r = avformat_find_stream_info(s.Format, nullptr);
  checkReads();
  if (r < 0) throw TDecodeError("FFmpeg cannot read it (" + ErrorWords(r) + ")", true);
  const int index = av_find_best_stream(s.Format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) throw TDecodeError("it holds no sound", true);
  for (unsigned i = 0; i < s.Format->nb_streams; ++i)
    if (int(i) != index) s.Format->streams[i]->discard = AVDISCARD_ALL;
  const AVStream* stream = s.Format->streams[index];
  const AVCodecID id = stream->codecpar->codec_id;
  const AVCodec* codec = ChooseDecoder(id);
  if (!codec) throw TDecodeError(std::string("FFmpeg has no decoder for its sound (") + avcodec_get_name(id) + ")", true);

  s.Codec = avcodec_alloc_context3(codec);
  s.Packet = av_packet_alloc();
  s.Frame = av_frame_alloc();
  if (!s.Codec || !s.Packet || !s.Frame) throw TDecodeError("there was not enough memory to decode it", true);
  r = avcodec_parameters_to_context(s.Codec, stream->codecpar);
  if (r < 0) throw TDecodeError("its sound could not be decoded (" + ErrorWords(r) + ")", true);
  s.Codec->pkt_timebase = stream->time_base;
  s.Codec->thread_count = 1;  // frames come out in order on this thread
  r = OpenDecoder(s.Codec, codec);
  if (r < 0) throw TDecodeError("its sound could not be decoded (" + ErrorWords(r) + ")", true);

  TBlockMaker blocks(sink, StatedSeconds(s.Format, stream));
  bool decodedAny = false;
  int lastError = 0;
  // Takes every frame the decoder has ready; false at the end of the stream.
  auto receive = [&] {
    for (;;) {
      const int got = avcodec_receive_frame(s.Codec, s.Frame);
      if (got == AVERROR(EAGAIN)) return true;
      if (got == AVERROR_EOF) return false;
      if (got == AVERROR_INVALIDDATA) {
        lastError = got;  // a damaged frame: skipped, as FFmpeg's tools do
        continue;
      }
      if (got < 0) throw TDecodeError("its sound could not be decoded (" + ErrorWords(got) + ")", true);
      const bool ok = blocks.Emit(s.Frame);
      av_frame_unref(s.Frame);
      if (!ok) throw TDecodeError("its decoder gives samples of an unknown kind", true);
      decodedAny = true;
    }
  };
  for (;;) {
    r = av_read_frame(s.Format, s.Packet);
    checkReads();  // a read that would wait may also pass for the end of the file
    if (r == AVERROR_EOF) break;
    if (r < 0) throw TDecodeError("it could not be read to its end (" + ErrorWords(r) + ")", true);
    if (s.Packet->stream_index == index && s.Packet->size > 0) {  // an empty packet would mean the end
      int sent = avcodec_send_packet(s.Codec, s.Packet);
      if (sent == AVERROR(EAGAIN)) {  // frames wait to be taken first
        receive();
        sent = avcodec_send_packet(s.Codec, s.Packet);
      }
      if (sent == AVERROR_INVALIDDATA)
        lastError = sent;
      else if (sent < 0)
        throw TDecodeError("its sound could not be decoded (" + ErrorWords(sent) + ")", true);
    }
    av_packet_unref(s.Packet);
    receive();
  }
  avcodec_send_packet(s.Codec, nullptr);  // drain: the last frames come out only now
  while (receive()) {
  }
  if (!decodedAny && lastError != 0)
    throw TDecodeError("its sound could not be decoded (" + ErrorWords(lastError) + ")", true);
}

} // namespace korvane
