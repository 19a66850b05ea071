// The waveform renderers: column lines, the two modes' sampling, their edge cases and loading.
#include "UiTestSupport.h"

#include "TestFiles.h"
#include "WavBytes.h"

#include "audio/SampleIO.h"
#include "ui/pictures/WavePeaks.h"
#include "ui/pictures/Waveform.h"

#include <QFile>
#include <QTest>

#include <cmath>
#include <random>

namespace korvane::test {

namespace {

// A buffer of interleaved left/right samples, stored little-endian.
TMemoryStream Samples(const std::vector<int16_t>& samples) {
  TMemoryStream buffer;
  buffer.Bytes.resize(2 * samples.size());
  for (size_t i = 0; i < samples.size(); ++i) WriteSample16(buffer.Bytes.data() + 2 * i, samples[i]);
  return buffer;
}

// frames frames, each left and right the same value.
TMemoryStream Frames(const std::vector<int16_t>& values) {
  std::vector<int16_t> samples;
  for (int16_t v : values) samples.insert(samples.end(), {v, v});
  return Samples(samples);
}

QImage Picture(int width, int height) { return QImage(width, height, QImage::Format_RGB32); }

bool Yellow(const QImage& picture, int x, int y) { return picture.pixel(x, y) == WaveLine; }

// Rows of column x that are yellow, as "from-to" ranges, "" for none.
QString YellowRows(const QImage& picture, int x) {
  QStringList spans;
  for (int y = 0; y < picture.height(); ++y) {
    if (!Yellow(picture, x, y)) continue;
    int end = y;
    while (end + 1 < picture.height() && Yellow(picture, x, end + 1)) ++end;
    spans << QStringLiteral("%1-%2").arg(y).arg(end);
    y = end;
  }
  return spans.join(QLatin1Char(','));
}

// The renderers as first described: one line per frame ("Slow") or per column ("Fast"), each
// drawn pixel by pixel from the middle row towards its end row, the end row left out.
QImage Literal(const TMemoryStream& buffer, int width, int height, bool slow) {
  QImage picture = Picture(width, height);
  picture.fill(WaveBackground);
  auto line = [&](int x, int s) {
    const int from = height / 2;
    const int to = height - static_cast<int>(std::nearbyint(double(s) * height / 32767.0 + height / 2.0));
    const int direction = to > from ? 1 : -1;
    for (int y = from; y != to; y += direction)
      if (y >= 0 && y < height && x < width) picture.setPixel(x, y, WaveLine);
  };
  const uint8_t* bytes = buffer.Bytes.data();
  const size_t size = buffer.Size();
  if (slow) {
    const size_t frames = size / 4;
    const size_t perColumn = std::max<size_t>(frames / size_t(width), 1);
    for (size_t i = 0; i < frames; ++i)
      line(static_cast<int>(i / perColumn), (ReadSample16(bytes + 4 * i) + ReadSample16(bytes + 4 * i + 2)) / 2);
  } else {
    const size_t step = size / size_t(width) / 4 * 4;
    for (int x = 0; x < width; ++x)
      if (size >= 2 && x * step <= size - 2) line(x, ReadSample16(bytes + x * step));
  }
  return picture;
}

} // namespace

class WaveformTest : public QObject {
  Q_OBJECT

private slots:
  void columnLinesEndWhereTheFormulaSays_data() {
    QTest::addColumn<int>("sample");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("rows");
    // 265 - round(0 + 132.5) = 133, the even neighbour: one pixel, the middle row 132.
    QTest::newRow("zero, odd height") << 0 << 265 << "132-132";
    // 264 - round(132) = 132 = the middle row: the line covers nothing.
    QTest::newRow("zero, even height") << 0 << 264 << "";
    // 20 - round(16384 * 20 / 32767 + 10) = 20 - round(20.0003) = 0: rows 1 to 10.
    QTest::newRow("half scale reaches the top") << 16384 << 20 << "1-10";
    // 20 - round(-16384 * 20 / 32767 + 10) = 20 - round(-0.0003) = 20: rows 10 to 19.
    QTest::newRow("minus half scale reaches the bottom") << -16384 << 20 << "10-19";
    QTest::newRow("full scale runs past the top") << 32767 << 20 << "0-10";
    QTest::newRow("lowest sample runs past the bottom") << -32768 << 21 << "10-20";
    // 21 - round(1000 * 21 / 32767 + 10.5) = 21 - round(11.141) = 10, the middle row: nothing.
    QTest::newRow("a small sample") << 1000 << 21 << "";
    // 21 - round(2000 * 21 / 32767 + 10.5) = 21 - round(11.782) = 9: row 10 only.
    QTest::newRow("a larger small sample") << 2000 << 21 << "10-10";
    // 21 - round(-3000 * 21 / 32767 + 10.5) = 21 - round(8.577) = 12: rows 10 and 11.
    QTest::newRow("a small negative sample") << -3000 << 21 << "10-11";
  }
  void columnLinesEndWhereTheFormulaSays() {
    QFETCH(int, sample);
    QFETCH(int, height);
    QFETCH(QString, rows);
    for (bool slow : {true, false}) {
      QImage picture = Picture(3, height);
      const TMemoryStream buffer = Frames({int16_t(sample), int16_t(sample), int16_t(sample)});
      slow ? DrawWaveSlow(buffer, picture) : DrawWaveFast(buffer, picture);
      for (int x = 0; x < 3; ++x) QCOMPARE(YellowRows(picture, x), rows);
    }
  }

  void alternatingFullScaleFramesFillSlowColumnsAndSplitFastOnes() {
    std::vector<int16_t> values;
    for (int i = 0; i < 30; ++i) values.push_back(i % 2 == 0 ? 32767 : -32767);
    const TMemoryStream buffer = Frames(values);
    QImage slow = Picture(10, 20);
    DrawWaveSlow(buffer, slow);
    for (int x = 0; x < 10; ++x) QCOMPARE(YellowRows(slow, x), QStringLiteral("0-19"));
    // 120 bytes over 10 columns: a step of 12 bytes, 3 frames, so the columns alternate in sign.
    QImage fast = Picture(10, 20);
    DrawWaveFast(buffer, fast);
    for (int x = 0; x < 10; ++x) QCOMPARE(YellowRows(fast, x), x % 2 == 0 ? QStringLiteral("0-10") : QStringLiteral("10-19"));
  }

  void slowShowsTheFirstWidthTimesPFramesAndTheMeanOfTheChannels() {
    // 2W - 1 frames: P is 1, so frames W.. (full scale here) are not shown.
    std::vector<int16_t> values(7, 0);
    values.resize(13, 32767);
    QImage picture = Picture(7, 21);
    DrawWaveSlow(Frames(values), picture);
    for (int x = 0; x < 7; ++x) QCOMPARE(YellowRows(picture, x), QStringLiteral("10-10"));
    // Left 32767 and right -32767 average to 0; left 20000 and right 12767 to 16383, which ends
    // at 21 - round(16383 * 21 / 32767 + 10.5) = 21 - round(20.9997) = 0. (-3121 + 0) / 2
    // truncates to -1560, ending at 21 - round(9.5002) = 11 (rounded down to -1561 it would
    // end at 21 - round(9.4996) = 12).
    DrawWaveSlow(Samples({32767, -32767, 20000, 12767, -3121, 0}), picture);
    QCOMPARE(YellowRows(picture, 0), QStringLiteral("10-10"));
    QCOMPARE(YellowRows(picture, 1), QStringLiteral("1-10"));
    QCOMPARE(YellowRows(picture, 2), QStringLiteral("10-10"));
    for (int x = 3; x < 7; ++x) QCOMPARE(YellowRows(picture, x), QString());
  }

  void fastReadsTheLeftSampleOfWholeFrames() {
    // 36 bytes over 4 columns: 9 bytes a column rounded down to 8, two frames: columns read
    // frames 0, 2, 4 and 6, whose left samples are negative and whose right samples are positive.
    std::vector<int16_t> samples;
    for (int i = 0; i < 9; ++i) samples.insert(samples.end(), {int16_t(i % 2 == 0 ? -32767 : 32767), 32767});
    QImage picture = Picture(4, 20);
    DrawWaveFast(Samples(samples), picture);
    for (int x = 0; x < 4; ++x) QCOMPARE(YellowRows(picture, x), QStringLiteral("10-19"));
  }

  void shortBuffersAndEmptyPictures() {
    // Fewer frames than columns: one frame per column, the rest black.
    QImage picture = Picture(6, 20);
    DrawWaveSlow(Frames({32767, -32767}), picture);
    QCOMPARE(YellowRows(picture, 0), QStringLiteral("0-10"));
    QCOMPARE(YellowRows(picture, 1), QStringLiteral("10-19"));
    for (int x = 2; x < 6; ++x) QCOMPARE(YellowRows(picture, x), QString());
    // "Fast" with a step of 0 shows the first sample in every column; with one byte, nothing.
    DrawWaveFast(Samples({32767, 0, -32767}), picture);
    for (int x = 0; x < 6; ++x) QCOMPARE(YellowRows(picture, x), QStringLiteral("0-10"));
    TMemoryStream oneByte;
    oneByte.Bytes = {0x7F};
    for (bool slow : {true, false}) {
      slow ? DrawWaveSlow(oneByte, picture) : DrawWaveFast(oneByte, picture);
      for (int x = 0; x < 6; ++x) QCOMPARE(YellowRows(picture, x), QString());
      QImage none;
      slow ? DrawWaveSlow(Frames({1, 2}), none) : DrawWaveFast(Frames({1, 2}), none);
      QVERIFY(none.isNull());
    }
  }

  void bothModesDrawTheLiteralPixelsOfRandomSounds_data() {
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("many frames a column") << 5003 << 97 << 265;
    QTest::newRow("exactly one frame a column") << 64 << 64 << 31;
    QTest::newRow("a remainder past the last column") << 1000 << 333 << 64;
    QTest::newRow("fewer frames than columns") << 40 << 57 << 17;
  }
  void bothModesDrawTheLiteralPixelsOfRandomSounds() {
    QFETCH(int, frames);
    QFETCH(int, width);
    QFETCH(int, height);
    std::mt19937 random(uint32_t(frames * width));
    // Quiet sounds with loud bursts, so that columns end inside the picture and past its edges.
    std::uniform_int_distribution<int> quiet(-9000, 9000), loud(-32768, 32767), burst(0, 9);
    std::vector<int16_t> samples(size_t(2 * frames));
    for (int16_t& s : samples) s = static_cast<int16_t>(burst(random) == 0 ? loud(random) : quiet(random));
    const TMemoryStream buffer = Samples(samples);
    for (bool slow : {true, false}) {
      QImage picture = Picture(width, height);
      slow ? DrawWaveSlow(buffer, picture) : DrawWaveFast(buffer, picture);
      QCOMPARE(picture, Literal(buffer, width, height, slow));
    }
  }

  void loadingMakesThePictureAtTheSizeAndFailuresLeaveItBlack() {
    TFixtureFiles files;
    QImage picture;
    const std::string loud = files.Wav("loud.wav", 100, 32767);
    LoadWavePicture(loud, picture, {50, 21}, TWaveRenderer::Slow);
    QCOMPARE(picture.size(), QSize(50, 21));
    QCOMPARE(YellowRows(picture, 49), QStringLiteral("0-10"));
    // Nothing chosen: the picture is only resized.
    LoadWavePicture(loud, picture, {60, 21}, TWaveRenderer::None);
    QCOMPARE(YellowRows(picture, 49), QStringLiteral("0-10"));
    QCOMPARE(YellowRows(picture, 55), QString());
    for (TWaveRenderer renderer : {TWaveRenderer::Slow, TWaveRenderer::Fast}) {
      LoadWavePicture(loud, picture, {60, 21}, renderer);
      LoadWavePicture(files.Path("missing.wav"), picture, {60, 21}, renderer);
      for (int x = 0; x < 60; ++x) QCOMPARE(YellowRows(picture, x), QString());
    }
    const std::string broken = files.Path("broken.wav");
    {
      QFile file(QString::fromStdString(broken));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("RIFF\x04\x00\x00\x00WAVEjunk", 16);
    }
    LoadWavePicture(loud, picture, {60, 21}, TWaveRenderer::Fast);
    QVERIFY_THROWS_EXCEPTION(std::exception, LoadWavePicture(broken, picture, {60, 21}, TWaveRenderer::Fast));
    for (int x = 0; x < 60; ++x) QCOMPARE(YellowRows(picture, x), QString());
  }

  // The timeline's peaks: the loudest sample of each 32-frame block after the switched-on
  // envelopes, 0..32768 taken to 0..255 rounding up. A 70-frame sound: -32768 at frame 5, 16384 at
  // frame 40, 100 at frame 64 (the last block, 6 frames long), 0 elsewhere.
  void peaksAreTheLoudestSampleOfEachBlockAfterTheEnvelopes_data() {
    QTest::addColumn<bool>("volumeOn");
    QTest::addColumn<QList<int>>("levels");
    QTest::newRow("the sound as it is") << false << QList<int>{255, 128, 1};
    QTest::newRow("at half volume: 16384, 8192 and 50") << true << QList<int>{128, 64, 1};
  }
  void peaksAreTheLoudestSampleOfEachBlockAfterTheEnvelopes() {
    QFETCH(bool, volumeOn);
    QFETCH(QList<int>, levels);
    std::vector<int16_t> values(70);
    values[5] = -32768;
    values[40] = 16384;
    values[64] = 100;
    TCachedSound sound;
    sound.Samples = Frames(values);
    const TEnvelope half{{0, 0.5}, {1, 0.5}};
    const TSoundPeaks peaks = ComputeSoundPeaks(sound, half, TEnvelope{{0, 2}, {1, 2}}, volumeOn, false);
    QCOMPARE(peaks.SampleFrames, int64_t{70});
    QCOMPARE(QList<int>(peaks.Blocks.begin(), peaks.Blocks.end()), levels);
    QCOMPARE(int(peaks.Peak(0, 32)), levels[0]);
    QCOMPARE(int(peaks.Peak(32, 33)), levels[1]);
    QCOMPARE(int(peaks.Peak(31, 33)), levels[0]);  // a range that meets two blocks
    QCOMPARE(int(peaks.Peak(96, 200)), 0);         // past the sound
  }

  // Peaks are computed once per sound and envelopes, on the worker; beyond the budget the least
  // recently drawn go, and are computed again when asked for.
  void peaksAreKeptOnceWithinTheBudget() {
    TFixtureFiles files;
    const std::string wav = files.Wav("a.wav", 32 * 1000, 20000);  // 1,000 blocks
    TSoundCache sounds;
    TWavePeaks peaks(sounds, 2500);  // two sounds' blocks and their keys, not three
    int ready = 0;
    peaks.Ready = [&] { ++ready; };
    TCell plain, shaped, other;
    shaped.VolumeOn = other.VolumeOn = 1;
    shaped.Volume = {{0, 0.5}, {1, 0.5}};
    other.Volume = {{0, 0.25}, {1, 0.25}};
    QVERIFY(peaks.Find(wav, plain) == nullptr);
    QVERIFY(peaks.Find(wav, plain) == nullptr);  // asked twice while computing: one worker job
    QTRY_COMPARE(ready, 1);
    QCOMPARE(peaks.Find(wav, plain)->Blocks[0], uint8_t{156});
    TCell offSwitch = plain;
    offSwitch.Volume = {{0, 0}, {1, 0}};  // switched off: the same peaks
    QVERIFY(peaks.Find(wav, offSwitch) != nullptr);
    QVERIFY(peaks.Find(wav, shaped) == nullptr);
    QTRY_COMPARE(ready, 2);
    QCOMPARE(peaks.Find(wav, shaped)->Blocks[0], uint8_t{78});
    QVERIFY(peaks.Find(wav, other) == nullptr);
    QTRY_COMPARE(ready, 3);
    QCOMPARE(peaks.Count(), size_t{2});
    QVERIFY(peaks.Bytes() <= 2500);
    QVERIFY(peaks.Find(wav, shaped) != nullptr);  // the two most recent stay
    QVERIFY(peaks.Find(wav, other) != nullptr);
    QVERIFY(peaks.Find(wav, plain) == nullptr);   // the oldest went
    QTRY_COMPARE(ready, 4);
  }

  // A sound written anew on disk is drawn anew: its peaks go, and come back from the file as it is.
  void aSoundRewrittenOnDiskIsReadAgain() {
    TFixtureFiles files;
    const std::string wav = files.Wav("a.wav", 32 * 10, 20000);
    TSoundCache sounds;
    TWavePeaks peaks(sounds);
    int ready = 0;
    peaks.Ready = [&] { ++ready; };
    const TCell plain;
    QVERIFY(peaks.Find(wav, plain) == nullptr);
    QTRY_COMPARE(ready, 1);
    QCOMPARE(peaks.Find(wav, plain)->Blocks[0], uint8_t{156});
    // Rewritten in place, louder and longer (its size and time change).
    QTest::qWait(10);
    WriteBytes(wav, ConstantWav(32 * 20, 30000));
    QTRY_VERIFY(peaks.Find(wav, plain) == nullptr || peaks.Find(wav, plain)->Blocks.size() == 20);
    QTRY_VERIFY(peaks.Find(wav, plain) != nullptr);
    QCOMPARE(peaks.Find(wav, plain)->Blocks.size(), size_t{20});
    QCOMPARE(peaks.Find(wav, plain)->Blocks[0], uint8_t{234});
  }
};

KORVANE_UI_TEST(WaveformTest);

} // namespace korvane::test

#include "WaveformTest.moc"
