// ExportFilm: the checks that refuse a film before anything is written, then the track mixed and the pictures copied beside it into the file.
#include "film/Film.h"

#include "film/ClipPictures.h"
#include "film/FilmWriter.h"
#include "model/Errors.h"
#include "model/FileIO.h"
#include "model/Numbers.h"
#include "video/AviHeader.h"
#include "video/ClipOpen.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>

namespace korvane {

namespace {

namespace fs = std::filesystem;

// Matroska keeps times in whole milliseconds (the only scale FFmpeg writes).
constexpr int64_t MatroskaMaxFps = 1000;
// Pictures copied after the track has ended between two reports of progress.
constexpr int PicturesPerReport = 64;

struct TCancelled {};

// What a film of the timeline is expected to hold, to keep room for an MP4's index: the pictures of
// a clip as long as the timeline or the track, whichever is longer, and a little over.
TFilmSize ExpectedSize(int32_t frameCount, TFrameRate rate, uint64_t trackBytes) {
  TFilmSize size;
  size.SoundFrames = static_cast<int64_t>(trackBytes / 4);
  const int64_t trackPictures =
      av_rescale_rnd(size.SoundFrames, rate.Num, static_cast<int64_t>(EngineSampleRate) * rate.Den, AV_ROUND_DOWN) + 1;
  const int64_t pictures = std::max<int64_t>(frameCount, trackPictures);
  size.Pictures = pictures + pictures / 16 + 64;
  return size;
}

std::optional<TFilmContainer> ContainerOf(const std::string& fileName) {
  std::string ending = fs::path(fileName).extension().string();
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ending == ".mkv") return TFilmContainer::Matroska;
  if (ending == ".mp4") return TFilmContainer::Mp4;
  if (ending == ".avi") return TFilmContainer::Avi;
  if (ending == ".mov") return TFilmContainer::QuickTime;
  return std::nullopt;
}

const char* EndingOf(TFilmContainer container) {
  switch (container) {
    case TFilmContainer::Matroska: return ".mkv";
    case TFilmContainer::Mp4: return ".mp4";
    case TFilmContainer::Avi: return ".avi";
    case TFilmContainer::QuickTime: return ".mov";
  }
  return ".mkv";
}

// A codec as the user may know it: FFmpeg's long name when it is short ("MPEG-4 part 2", "raw
// video"), else its short name ("h264").
std::string CodecWords(AVCodecID codec) {
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec);
  if (descriptor && descriptor->long_name && std::string_view(descriptor->long_name).size() <= 24)
    return descriptor->long_name;
  return avcodec_get_name(codec);
}

// The containers among .mkv and .avi, other than the one chosen, that hold the codec: what the user
// may choose instead.
std::string OtherChoices(TFilmContainer chosen, AVCodecID codec) {
  std::string choices;
  for (TFilmContainer other : {TFilmContainer::Matroska, TFilmContainer::Avi}) {
    if (other == chosen || !(TFilmWriter::CanHold(other, codec) || codec == AV_CODEC_ID_RAWVIDEO)) continue;
    choices += choices.empty() ? "" : " or ";
    choices += EndingOf(other);
  }
  return choices;
}

// The frame rate as the note shows it: up to three decimals, more where three would make it look
// the same as the rate it differs from (shown as `other`).
std::string RateWords(int32_t num, int32_t den, const std::string& other) {
  for (int decimals = 3;; ++decimals) {
    int64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    const int64_t scaled = RoundTiesEven(static_cast<double>(num) * static_cast<double>(scale) / den);
    std::string fraction = std::to_string(scaled % scale);
    fraction.insert(0, static_cast<size_t>(decimals) - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    std::string words = std::to_string(scaled / scale) + (fraction.empty() ? "" : "." + fraction);
    if (words != other || decimals >= 9) return words;
  }
}

// The clip, opened as the editor opens it (the same refusals), and how its frames are numbered.
TClipNumbering OpenFilmClip(const std::string& clipPath) {
  if (clipPath.empty()) throw TUserError("There is no clip to take the film's pictures from; open a clip first.");
  TClipSource source;
  OpenClip(source, clipPath);
  return source.Numbering();
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

// Copies the clip's pictures into the film up to a time, holding the first one beyond it back, so
// that pictures and sound reach the file side by side. The film export's worker only.
class TPictureCopy {
public:
  TPictureCopy(TClipPictures& pictures, TFilmWriter& writer, TFrameRate rate)
      : Pictures(pictures), Writer(writer), Tick{writer.TickNum(), writer.TickDen()}, Packet(av_packet_alloc()) {
    if (!Packet) throw TUserError("There is not enough memory to write the film.");
    Pictures.TimeIn(rate, Tick.num, Tick.den);
  }
  ~TPictureCopy() { av_packet_free(&Packet); }
  TPictureCopy(const TPictureCopy&) = delete;
  TPictureCopy& operator=(const TPictureCopy&) = delete;

  // Copies every picture decoded before soundFrames sample frames of the track, all of them when
  // soundFrames is empty, calling afterEach after each one.
  template <typename F>
  void CopyUntil(std::optional<int64_t> soundFrames, F&& afterEach) {
    for (;;) {
      if (!Held && !(Held = Pictures.Next(Packet))) return;
      if (soundFrames && av_compare_ts(Packet->dts, Tick, *soundFrames,
                                       AVRational{1, static_cast<int>(EngineSampleRate)}) > 0)
        return;
      Writer.WriteVideo(Packet);
      Held = false;
      afterEach();
    }
  }

private:
  TClipPictures& Pictures;
  TFilmWriter& Writer;
  const AVRational Tick;  // the film's video stream's time base, the pictures' times'
  AVPacket* Packet;
  bool Held = false;
};

} // namespace

bool IsFilmFileName(const std::string& fileName) { return ContainerOf(fileName).has_value(); }

std::string RetimingNote(int32_t clipRateNum, int32_t clipRateDen, TFrameRate rate) {
  if (clipRateNum <= 0 || clipRateDen <= 0 || int64_t{clipRateNum} * rate.Den == rate.Num * clipRateDen) return "";
  std::string timed = FrameRateToStr(rate);
  std::string runs = RateWords(clipRateNum, clipRateDen, timed);
  // A clip of exactly 29.97 (2997/100) timed at "29.97", the 1001 rate: only fractions tell them apart.
  if (runs == timed) {
    runs = std::to_string(clipRateNum) + "/" + std::to_string(clipRateDen);
    timed = std::to_string(rate.Num) + "/" + std::to_string(rate.Den);
  }
  return "The clip runs at " + runs + " frames per second; its pictures are timed at " + timed +
         " to match the sound track.";
}

std::string FilmRetimingNote(const std::string& clipPath, std::string_view fpsText) {
  const TFrameRate rate = StrToFrameRate(fpsText);
  const TClipNumbering numbering = OpenFilmClip(clipPath);
  return RetimingNote(numbering.RateNum, numbering.RateDen, rate);
}

bool ExportFilm(const std::vector<THotkey>& hotkeys, int32_t frameCount, std::span<const TStartCell> starts,
                std::string_view fpsText, const std::string& clipPath, const std::string& fileName,
                const TExportProgress& progress, TSoundCache* sounds, const TExportTuning& tuning,
                const TFilmClipSound& clipSound) {
  const std::optional<TFilmContainer> container = ContainerOf(fileName);
  if (!container)
    throw TUserError("Cannot write a film as " + fileName + ": its name must end in .mkv, .mp4, .avi or .mov.");
  const TFrameRate rate = StrToFrameRate(fpsText);
  if (*container == TFilmContainer::Matroska && rate.Num > MatroskaMaxFps * rate.Den)
    throw TUserError("Cannot write the film " + fileName + " at " + FrameRateToStr(rate) +
                     " frames per second: a .mkv file times pictures to the millisecond; choose .mp4, .avi or .mov.");
  const TClipNumbering numbering = OpenFilmClip(clipPath);
  if (SameFile(fileName, clipPath))
    throw TUserError("Cannot write the film " + fileName + " over its own clip; choose another file name.");
  const bool displayTimes = *container != TFilmContainer::Avi;
  TClipPictures pictures(clipPath, numbering, displayTimes);
  const AVCodecID codec = pictures.Parameters()->codec_id;
  const bool rawInMatroska = *container == TFilmContainer::Matroska && codec == AV_CODEC_ID_RAWVIDEO;
  if (!rawInMatroska && !TFilmWriter::CanHold(*container, codec)) {
    const std::string others = OtherChoices(*container, codec);
    throw TUserError("The clip \"" + clipPath + "\" holds " + CodecWords(codec) + " pictures, which a " +
                     EndingOf(*container) + " file cannot hold" +
                     (others.empty() ? "" : "; choose " + others + " for the film " + fileName) + ".");
  }
  if (!pictures.DisplayOrderKnown())
    throw TUserError("The clip \"" + clipPath + "\" stores its " + CodecWords(codec) +
                     " pictures out of their display order, which cannot be read for a " + EndingOf(*container) +
                     " file; choose .avi for the film " + fileName + ".");

  TTrackMix track(tuning);
  if (!track.Plan(hotkeys, frameCount, starts, fpsText, progress, sounds)) return false;
  const bool haveClipSound = clipSound.Sound && clipSound.Sound->Frames() > 0;
  if (haveClipSound && clipSound.Use == TClipSoundUse::Mix) track.SetClipSound({clipSound.Sound, clipSound.Gain});
  const bool clipSoundStream = haveClipSound && clipSound.Use == TClipSoundUse::Keep;
  std::vector<uint8_t> clipSoundPiece;
  const int64_t total = static_cast<int64_t>(track.Bytes()) + pictures.Bytes();
  int64_t trackDone = 0;
  auto report = [&] {
    if (progress && !progress(std::min(total, trackDone + pictures.BytesRead()), total)) throw TCancelled{};
  };
  if (progress && !progress(0, total)) return false;
  try {
    ReplaceFile(
        fileName,
        [&](const std::string& writeName) {
          TFilmWriter writer(writeName, fileName, *container, pictures.Parameters(), rate, pictures.Reordered(),
                             ExpectedSize(frameCount, rate, track.Bytes()), clipSoundStream);
          TPictureCopy copy(pictures, writer, rate);
          const bool mixed = track.Mix([&](const uint8_t* data, size_t size) {
            writer.WriteSound(data, size);
            if (clipSoundStream) {
              clipSoundPiece.resize(size);
              ClipSoundAsTrack(*clipSound.Sound, rate, static_cast<uint64_t>(trackDone), clipSoundPiece.data(), size);
              writer.WriteClipSound(clipSoundPiece.data(), size);
            }
            trackDone += static_cast<int64_t>(size);
            copy.CopyUntil(writer.SoundFrames(), [] {});
            return !progress || progress(std::min(total, trackDone + pictures.BytesRead()), total);
          });
          if (!mixed) throw TCancelled{};
          writer.EndSound();
          copy.CopyUntil(writer.SoundFrames(), [] {});
          // Pictures beyond the end of the track, where the clip runs on past the timeline.
          int copied = 0;
          copy.CopyUntil(std::nullopt, [&] {
            if (++copied % PicturesPerReport == 0) report();
          });
          writer.Finish();
          // FFmpeg's AVI writer starts every stream at 0; a late first picture keeps its frame.
          // (An AVI's ticks are frames.)
          if (*container == TFilmContainer::Avi && pictures.FirstTime() > 0 &&
              (pictures.FirstTime() > UINT32_MAX || !WriteAviStreamStart(writeName, 0, static_cast<uint32_t>(pictures.FirstTime()))))
            throw TUserError("Cannot write the film " + fileName + ": its pictures' start cannot be stored.");
          if (progress && !progress(total, total)) throw TCancelled{};
        },
        TInPlace::Refused);
  } catch (const TCancelled&) {
    return false;
  }
  return true;
}

bool ExportFilm(const TTrackSnapshot& snapshot, const std::string& fileName, const TExportProgress& progress,
                TSoundCache* sounds, const TFilmClipSound& clipSound) {
  return ExportFilm(snapshot.Hotkeys, snapshot.FrameCount, snapshot.Starts, snapshot.FpsText, snapshot.ClipPath,
                    fileName, progress, sounds, {}, clipSound);
}

} // namespace korvane
