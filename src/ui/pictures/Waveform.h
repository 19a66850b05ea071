// The waveform pictures of the Sound editor: loading the sound, and the "Slow" and "Fast" renderers.
#pragma once

#include "audio/MemoryStream.h"
#include "audio/SoundCache.h"
#include "audio/Wave.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <memory>
#include <string>

namespace korvane {

// A sound as the Sound editor draws and previews it: engine-format samples and their record.
using TEditorSound = TCachedSound;

// The one place the Sound editor reads a sound file, for the picture and for "Preview" alike:
// through the editor's sound cache, which playback and the export share, so a sound is loaded
// once; without a cache (the renderers' benchmarks) the file is read each time. Null when no file
// of that name exists; TUserError naming the file when it cannot be loaded.
std::shared_ptr<const TEditorSound> LoadEditorSound(const std::string& fileName, TSoundCache* cache = nullptr);

// The "Draw" choice: which renderer LoadWavePicture runs; None leaves the picture as it was.
enum class TWaveRenderer { None, Slow, Fast };

constexpr QRgb WaveBackground = 0xFF000000;  // black
constexpr QRgb WaveLine = 0xFFFFFF00;        // yellow

// The row a column line for sample s ends at in a picture `height` rows high:
// height - round(s * height / 32767 + height / 2), ties to even. The line starts at the middle
// row, height div 2, and covers every row from there towards its end row, the end row itself
// left out (so a line that ends where it starts covers nothing). Rows outside the picture are cut.
int64_t WaveLineEnd(int32_t sample, int height);

// Both renderers paint the whole picture at its own size, black with yellow column lines, from a
// buffer of 16-bit little-endian stereo samples; an empty picture or buffer leaves black.
// "Slow" shows every frame: column x holds frames x * P .. x * P + P - 1 with P = frames div
// width (1 when there are fewer frames than columns), each drawn as the mean of its two samples
// truncated toward zero. Frames past width * P are not shown. It costs one pass over the frames
// and one span per column, with the pixels of one line per frame.
void DrawWaveSlow(const TMemoryStream& buffer, QImage& picture);
// "Fast" shows one sample per column: the left sample of the frame at byte x * step, step being
// bytes div width rounded down to whole frames; a column where fewer than 2 bytes remain is empty.
void DrawWaveFast(const TMemoryStream& buffer, QImage& picture);

// Gives picture the size (made black where new), loads the file through LoadEditorSound and runs
// the renderer. A missing file gives a black picture; a file that cannot be loaded leaves it black
// and throws. User-interface thread.
void LoadWavePicture(const std::string& fileName, QImage& picture, QSize size, TWaveRenderer renderer,
                     TSoundCache* cache = nullptr);

} // namespace korvane
