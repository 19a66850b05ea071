// The film's writing: the track encoded on several threads as one encoder makes it, no cluster checksums in Matroska, an MP4's index ahead of its pictures.
#include "FilmFixtures.h"
#include "FilmReading.h"

#include "ClipMaker.h"
#include "FixtureClips.h"
#include "TestFiles.h"

#include "film/ClipPictures.h"
#include "film/Film.h"
#include "film/FilmWriter.h"
#include "film/SoundEncoder.h"
#include "video/ClipOpen.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

using namespace korvane;
using namespace korvane::test;

namespace {

constexpr size_t FrameBytes = 4;

// A track of every kind of sound: silence, quiet noise, a tone, and noise at full scale, which FLAC
// cannot compress and stores verbatim; the same on every run.
std::vector<uint8_t> MixedTrack(size_t frames) {
  std::vector<int16_t> samples(2 * frames);
  uint32_t state = 12345;
  for (size_t i = 0; i < frames; ++i) {
    const size_t second = i / 44100;
    for (size_t c = 0; c < 2; ++c) {
      state = state * 1664525u + 1013904223u;
      const int noise = static_cast<int>(state >> 16) - 32768;
      int16_t& s = samples[2 * i + c];
      switch (second % 4) {
        case 0: s = 0; break;
        case 1: s = static_cast<int16_t>(noise / 64); break;
        case 2: s = static_cast<int16_t>(std::lround(12000 * std::sin(0.05 * static_cast<double>(i) + c))); break;
        default: s = static_cast<int16_t>(noise); break;
      }
    }
  }
  std::vector<uint8_t> bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

// What an encoder handed out, packet by packet.
struct TEncodedPacket {
  std::vector<uint8_t> Data;
  int64_t Pts = 0, Dts = 0, Duration = 0;
  std::vector<uint8_t> NewSetup;  // the setup bytes handed out with the packet, if any
  bool operator==(const TEncodedPacket&) const = default;
};

TEncodedPacket Kept(const AVPacket* packet) {
  TEncodedPacket kept;
  kept.Data.assign(packet->data, packet->data + packet->size);
  kept.Pts = packet->pts;
  kept.Dts = packet->dts;
  kept.Duration = packet->duration;
  size_t size = 0;
  if (const uint8_t* setup = av_packet_get_side_data(packet, AV_PKT_DATA_NEW_EXTRADATA, &size))
    kept.NewSetup.assign(setup, setup + size);
  return kept;
}

[[noreturn]] void Throw(int code) { throw std::runtime_error("FFmpeg error " + std::to_string(code)); }

void Check(int code) {
  if (code < 0) Throw(code);
}

// The track through one FFmpeg encoder, set up as the film's, fed from start to end.
std::vector<TEncodedPacket> OneEncoder(const char* codecName, const std::vector<uint8_t>& track) {
  const AVCodec* codec = avcodec_find_encoder_by_name(codecName);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  c->sample_rate = 44100;
  av_channel_layout_default(&c->ch_layout, 2);
  const bool planar = codec->id == AV_CODEC_ID_ALAC;
  c->sample_fmt = planar ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16;
  c->time_base = AVRational{1, 44100};
  c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  Check(avcodec_open2(c, codec, nullptr));
  std::vector<TEncodedPacket> packets;
  auto receive = [&] {
    for (int r; (r = avcodec_receive_packet(c, packet)) >= 0;) {
      packets.push_back(Kept(packet));
      av_packet_unref(packet);
    }
  };
  const size_t frames = track.size() / FrameBytes;
  const size_t frameSize = c->frame_size > 0 ? static_cast<size_t>(c->frame_size) : 2048;  // PCM's packets
  for (size_t done = 0; done < frames;) {
    const int count = static_cast<int>(std::min(frameSize, frames - done));
    frame->format = c->sample_fmt;
    frame->nb_samples = count;
    Check(av_channel_layout_copy(&frame->ch_layout, &c->ch_layout));
    Check(av_frame_get_buffer(frame, 0));
    for (int i = 0; i < count; ++i) {
      const uint8_t* from = track.data() + (done + static_cast<size_t>(i)) * FrameBytes;
      if (planar) {
        std::memcpy(frame->data[0] + 2 * i, from, 2);
        std::memcpy(frame->data[1] + 2 * i, from + 2, 2);
      } else {
        std::memcpy(frame->data[0] + FrameBytes * static_cast<size_t>(i), from, FrameBytes);
      }
    }
    frame->pts = static_cast<int64_t>(done);
    done += static_cast<size_t>(count);
    Check(avcodec_send_frame(c, frame));
    av_frame_unref(frame);
    receive();
  }
  Check(avcodec_send_frame(c, nullptr));
  receive();
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&c);
  return packets;
}

// The track given to a TSoundEncoder in pieces of `piece` bytes, taking what is ready after each as
// the film's writer does; with the stream parameters it gives.
struct TEncoderRun {
  std::vector<TEncodedPacket> Packets;
  AVCodecParameters* Parameters = avcodec_parameters_alloc();
  ~TEncoderRun() { avcodec_parameters_free(&Parameters); }
};

void RunEncoder(const char* codec, const std::vector<uint8_t>& track, int threads, size_t piece, TEncoderRun& run) {
  TSoundEncoder encoder(codec, true, Throw, threads);
  Check(encoder.FillParameters(run.Parameters));
  AVPacket* packet = av_packet_alloc();
  auto take = [&](bool wait) {
    while (encoder.Take(packet, wait)) {
      run.Packets.push_back(Kept(packet));
      av_packet_unref(packet);
    }
  };
  for (size_t at = 0; at < track.size(); at += piece) {
    encoder.Give(track.data() + at, std::min(piece, track.size() - at));
    take(false);
  }
  encoder.End();
  take(true);
  av_packet_free(&packet);
}

// The packets decoded by FFmpeg's decoder, two channels interleaved.
std::vector<uint8_t> Decoded(const AVCodecParameters* parameters, const std::vector<TEncodedPacket>& packets) {
  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  Check(avcodec_parameters_to_context(c, parameters));
  Check(avcodec_open2(c, codec, nullptr));
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<uint8_t> samples;
  auto receive = [&] {
    while (avcodec_receive_frame(c, frame) >= 0) {
      for (int i = 0; i < frame->nb_samples; ++i)
        for (int ch = 0; ch < 2; ++ch) {
          const uint8_t* from =
              frame->format == AV_SAMPLE_FMT_S16P ? frame->data[ch] + 2 * i : frame->data[0] + 4 * i + 2 * ch;
          samples.insert(samples.end(), from, from + 2);
        }
      av_frame_unref(frame);
    }
  };
  for (const TEncodedPacket& p : packets) {
    if (p.Data.empty()) continue;
    Check(av_new_packet(packet, static_cast<int>(p.Data.size())));
    std::memcpy(packet->data, p.Data.data(), p.Data.size());
    Check(avcodec_send_packet(c, packet));
    av_packet_unref(packet);
    receive();
  }
  Check(avcodec_send_packet(c, nullptr));
  receive();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&c);
  return samples;
}

struct TSharedCase {
  const char* Codec;
  double Seconds;
};

void PrintTo(const TSharedCase& c, std::ostream* out) { *out << c.Codec; }

class SoundOnSeveralThreads : public testing::TestWithParam<TSharedCase> {};

// The track encoded a chunk at a time by encoders on several threads (and on the calling thread
// alone) comes out as the packets one encoder fed all of it makes, to the byte: FLAC's frames
// numbered through the track (past 127 and 2047, where the number's coding grows), those of
// full-scale noise stored verbatim just where one encoder stores them so, its closing setup block
// telling the whole track's samples, frame sizes and MD5. Pieces of an odd size split samples; a
// lone sample at the end is dropped. The packets decode to the track.
TEST_P(SoundOnSeveralThreads, MakesWhatOneEncoderMakes) {
  const auto frames = static_cast<size_t>(GetParam().Seconds * 44100) + 1234;
  const std::vector<uint8_t> track = MixedTrack(frames);
  const std::vector<TEncodedPacket> expected = OneEncoder(GetParam().Codec, track);
  std::vector<uint8_t> given = track;
  given.insert(given.end(), {0x12, 0x34});
  for (const int threads : {0, 1, 3}) {
    TEncoderRun run;
    RunEncoder(GetParam().Codec, given, threads, 7777, run);
    ASSERT_EQ(run.Packets.size(), expected.size()) << threads << " threads";
    for (size_t k = 0; k < expected.size(); ++k)
      ASSERT_TRUE(run.Packets[k] == expected[k]) << threads << " threads, packet " << k;
    EXPECT_TRUE(Decoded(run.Parameters, run.Packets) == track) << threads << " threads";
  }
}

INSTANTIATE_TEST_SUITE_P(Film, SoundOnSeveralThreads,
                         testing::Values(TSharedCase{"flac", 220}, TSharedCase{"alac", 30},
                                         TSharedCase{"pcm_s16le", 10}),
                         [](const testing::TestParamInfo<TSharedCase>& info) { return std::string(info.param.Codec); });

// An EBML element at `at`: its ID as written (length marker kept) and its data's place.
struct TElement {
  uint32_t Id = 0;
  size_t Data = 0;
  size_t End = 0;
};

bool ReadElement(const std::string& bytes, size_t at, size_t end, TElement& element) {
  auto length = [](uint8_t first) {
    int n = 1;
    while (n <= 8 && !(first & (0x80 >> (n - 1)))) ++n;
    return n;
  };
  if (at >= end) return false;
  const int idBytes = length(static_cast<uint8_t>(bytes[at]));
  if (idBytes > 4 || at + static_cast<size_t>(idBytes) >= end) return false;
  element.Id = 0;
  for (int i = 0; i < idBytes; ++i)
    element.Id = element.Id << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  at += static_cast<size_t>(idBytes);
  const int sizeBytes = length(static_cast<uint8_t>(bytes[at]));
  if (sizeBytes > 8 || at + static_cast<size_t>(sizeBytes) > end) return false;
  uint64_t size = static_cast<uint8_t>(bytes[at]) & (0xFF >> sizeBytes);
  for (int i = 1; i < sizeBytes; ++i) size = size << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  element.Data = at + static_cast<size_t>(sizeBytes);
  element.End = std::min<uint64_t>(end, element.Data + size);
  return true;
}

// A Matroska film keeps no CRC-32 element in its segment's elements (the cluster checksums Matroska
// leaves optional, a quarter of the export's time), and reads back whole.
TEST(MatroskaFilm, CarriesNoClusterChecksums) {
  const clips::TClipFile fixture = clips::FixtureClip("mpeg4.avi");
  ASSERT_EQ(fixture.Status, "");
  TTempDir folder{"korvane-film"};
  const TFilmProject project = MakeFilmProject(folder, fixture.Path);
  const std::string film = folder.Path("film.mkv");
  ASSERT_TRUE(ExportFilm(TakeTrackSnapshot(project.Project, project.FpsText, fixture.Path), film));
  const std::string bytes = ReadText(film);
  constexpr uint32_t Segment = 0x18538067, Cluster = 0x1F43B675, Crc32 = 0xBF;
  TElement header, segment;
  ASSERT_TRUE(ReadElement(bytes, 0, bytes.size(), header));
  ASSERT_TRUE(ReadElement(bytes, header.End, bytes.size(), segment));
  ASSERT_EQ(segment.Id, Segment);
  int clusters = 0, elements = 0, checksums = 0;
  TElement element;
  for (size_t at = segment.Data; ReadElement(bytes, at, segment.End, element); at = element.End) {
    ++elements;
    clusters += element.Id == Cluster;
    TElement inner;
    // A Void element (0xEC) holds no elements.
    for (size_t in = element.Data; element.Id != 0xEC && ReadElement(bytes, in, element.End, inner); in = inner.End)
      checksums += inner.Id == Crc32;
  }
  EXPECT_GT(elements, 3);
  EXPECT_GT(clusters, 0);
  EXPECT_EQ(checksums, 0);
  const TReadFilm read = ReadFilm(film);
  EXPECT_EQ(read.Error, "");
  EXPECT_EQ(read.Pictures.size(), clips::NumbersInDisplayOrder(fixture.Path).size());
}

// The top-level boxes of an MP4 file, by type, in order.
std::vector<std::string> TopBoxes(const std::string& bytes) {
  std::vector<std::string> boxes;
  for (size_t at = 0; at + 8 <= bytes.size();) {
    uint64_t size = 0;
    for (int i = 0; i < 4; ++i) size = size << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    const std::string type = bytes.substr(at + 4, 4);
    if (size == 1 && at + 16 <= bytes.size()) {
      size = 0;
      for (int i = 8; i < 16; ++i) size = size << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    }
    if (size < 8) break;
    boxes.push_back(type);
    at += size;
  }
  return boxes;
}

// The file's type, its index, then nothing but free space up to the media data, which runs to the end.
testing::AssertionResult IndexAhead(const std::vector<std::string>& boxes) {
  std::string seen;
  for (const std::string& box : boxes) seen += box + " ";
  if (boxes.size() < 3 || boxes[0] != "ftyp" || boxes[1] != "moov" || boxes.back() != "mdat")
    return testing::AssertionFailure() << "boxes: " << seen;
  for (size_t k = 2; k + 1 < boxes.size(); ++k)
    if (boxes[k] != "free") return testing::AssertionFailure() << "boxes: " << seen;
  return testing::AssertionSuccess() << "boxes: " << seen;
}

// The index of an MP4 film goes ahead of its pictures and sound, into the room kept for it, with
// the room's rest a box of free space.
TEST(Mp4Film, IndexGoesAheadOfThePicturesIntoItsRoom) {
  const clips::TClipFile fixture = clips::FixtureClip("mpeg4.avi");
  ASSERT_EQ(fixture.Status, "");
  TTempDir folder{"korvane-film"};
  const TFilmProject project = MakeFilmProject(folder, fixture.Path);
  const std::string film = folder.Path("film.mp4");
  ASSERT_TRUE(ExportFilm(TakeTrackSnapshot(project.Project, project.FpsText, fixture.Path), film));
  EXPECT_TRUE(IndexAhead(TopBoxes(ReadText(film))));
}

// An MP4 film whose index outgrows the room kept for it (a clip far longer than expected) still
// has the index ahead of the pictures, and holds every picture and all of the sound.
TEST(Mp4Film, IndexOutgrowingItsRoomStillGoesAhead) {
  const clips::TClipFile fixture = clips::FixtureClip("mpeg4.avi");
  ASSERT_EQ(fixture.Status, "");
  TTempDir folder{"korvane-film"};
  TClipSource source;
  OpenClip(source, fixture.Path);
  const TFrameRate rate = ClipFrameRate(source);
  TClipPictures pictures(fixture.Path, source.Numbering(), true);
  const std::vector<uint8_t> track = MixedTrack(44100 * 2);
  const std::string film = folder.Path("film.mp4");
  {
    TFilmSize expected;
    expected.IndexRoom = 64;
    TFilmWriter writer(film, film, TFilmContainer::Mp4, pictures.Parameters(), rate, pictures.Reordered(), expected);
    pictures.TimeIn(rate, writer.TickNum(), writer.TickDen());
    writer.WriteSound(track.data(), track.size());
    AVPacket* packet = av_packet_alloc();
    while (pictures.Next(packet)) writer.WriteVideo(packet);
    av_packet_free(&packet);
    writer.EndSound();
    writer.Finish();
  }
  EXPECT_TRUE(IndexAhead(TopBoxes(ReadText(film))));
  const TReadFilm read = ReadFilm(film);
  ASSERT_EQ(read.Error, "");
  EXPECT_EQ(read.SoundCodec, "alac");
  std::vector<int> numbers;
  for (const TReadPicture& picture : read.Pictures) numbers.push_back(picture.Number);
  EXPECT_EQ(numbers, clips::NumbersInDisplayOrder(fixture.Path));
  ASSERT_EQ(read.Samples.size() * 2, track.size());
  EXPECT_EQ(std::memcmp(read.Samples.data(), track.data(), track.size()), 0);
}

} // namespace
