// The waveform renderers: per-column spans of the samples, written straight into the picture's rows.
#include "ui/pictures/Waveform.h"

#include "audio/SampleIO.h"
#include "model/Numbers.h"

#include <QPainter>

#include <algorithm>
#include <climits>
#include <filesystem>

namespace korvane {

std::shared_ptr<const TEditorSound> LoadEditorSound(const std::string& fileName, TSoundCache* cache) {
  if (cache) return cache->Get(fileName);
  std::error_code error;
  if (!std::filesystem::is_regular_file(fileName, error)) return nullptr;
  auto sound = std::make_shared<TEditorSound>();
  LoadWave(fileName, sound->Samples, sound->Format);
  return sound;
}

int64_t WaveLineEnd(int32_t sample, int height) {
  return height - RoundTiesEven(static_cast<double>(int64_t(sample) * height) / 32767 + height / 2.0);
}

namespace {

// Fills the picture black; false when it has no pixels to draw on.
bool ClearPicture(QImage& picture) {
  if (picture.isNull()) return false;
  picture.fill(WaveBackground);
  return true;
}

// The pixels of the column lines of every sample from low to high at column x: all of them start
// at the middle row, so together they cover one span from the highest line's end to the lowest's.
void DrawColumnLines(QImage& picture, int x, int32_t low, int32_t high) {
  const int height = picture.height();
  const int64_t middle = height / 2;
  const int64_t top = WaveLineEnd(high, height);
  const int64_t bottom = WaveLineEnd(low, height);
  if (top >= middle && bottom <= middle) return;
  const int64_t from = std::max<int64_t>(top < middle ? top + 1 : middle, 0);
  const int64_t to = std::min<int64_t>(bottom > middle ? bottom - 1 : middle, height - 1);
  const qsizetype stride = picture.bytesPerLine();
  uchar* pixel = picture.bits() + from * stride + x * qsizetype(sizeof(QRgb));
  for (int64_t y = from; y <= to; ++y, pixel += stride) *reinterpret_cast<QRgb*>(pixel) = WaveLine;
}

QImage& PictureInRgb32(QImage& picture) {
  if (!picture.isNull() && picture.format() != QImage::Format_RGB32)
    picture = picture.convertToFormat(QImage::Format_RGB32);
  return picture;
}

} // namespace

void DrawWaveSlow(const TMemoryStream& buffer, QImage& picture) {
  if (!ClearPicture(PictureInRgb32(picture))) return;
  const size_t width = static_cast<size_t>(picture.width());
  const size_t frames = buffer.Size() / 4;
  const size_t perColumn = std::max<size_t>(frames / width, 1);
  const uint8_t* bytes = buffer.Bytes.data();
  for (size_t x = 0; x < width && x * perColumn < frames; ++x) {
    const size_t end = std::min(frames, (x + 1) * perColumn);
    int32_t low = INT32_MAX, high = INT32_MIN;
    for (const uint8_t* p = bytes + 4 * x * perColumn; p != bytes + 4 * end; p += 4) {
      const int32_t s = (ReadSample16(p) + ReadSample16(p + 2)) / 2;
      low = std::min(low, s);
      high = std::max(high, s);
    }
    DrawColumnLines(picture, static_cast<int>(x), low, high);
  }
}

void DrawWaveFast(const TMemoryStream& buffer, QImage& picture) {
  if (!ClearPicture(PictureInRgb32(picture))) return;
  const size_t width = static_cast<size_t>(picture.width());
  const size_t size = buffer.Size();
  const size_t step = size / width / 4 * 4;
  for (size_t x = 0; x < width; ++x) {
    const size_t at = x * step;
    if (size < 2 || at > size - 2) continue;
    const int16_t s = ReadSample16(buffer.Bytes.data() + at);
    DrawColumnLines(picture, static_cast<int>(x), s, s);
  }
}

void LoadWavePicture(const std::string& fileName, QImage& picture, QSize size, TWaveRenderer renderer,
                     TSoundCache* cache) {
  if (picture.size() != size) {
    QImage resized(size, QImage::Format_RGB32);
    resized.fill(WaveBackground);
    if (!picture.isNull()) {
      QPainter painter(&resized);
      painter.drawImage(0, 0, picture);
    }
    picture = std::move(resized);
  }
  if (renderer == TWaveRenderer::None) return;
  // Black first, so that a file that fails to load leaves no picture of another sound behind.
  picture.fill(WaveBackground);
  const std::shared_ptr<const TEditorSound> sound = LoadEditorSound(fileName, cache);
  static const TMemoryStream silence;
  const TMemoryStream& samples = sound ? sound->Samples : silence;
  if (renderer == TWaveRenderer::Slow)
    DrawWaveSlow(samples, picture);
  else
    DrawWaveFast(samples, picture);
}

} // namespace korvane
