// TRgbPicture: the video module's 24-bit RGB picture, laid out so the editor can wrap it without copying.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace korvane {

// A picture of Width x Height pixels, 3 bytes each in the order R, G, B, rows top first, Stride
// bytes apart. Stride is a multiple of 64 and the bytes start on a 64-byte boundary, which suits
// both the converter's vector code and a QImage (Format_RGB888) made over Bits() with Stride().
// Plain value: copies are deep. Used on the user-interface thread only.
class TRgbPicture {
public:
  static constexpr int MaxSide = 16384;

  int Width() const { return PixelWidth; }
  int Height() const { return PixelHeight; }
  int Stride() const { return RowBytes; }
  bool Empty() const { return PixelWidth == 0 || PixelHeight == 0; }
  uint8_t* Bits() { return Pixels.data(); }
  const uint8_t* Bits() const { return Pixels.data(); }
  uint8_t* Row(int y) { return Pixels.data() + static_cast<size_t>(y) * RowBytes; }
  const uint8_t* Row(int y) const { return Pixels.data() + static_cast<size_t>(y) * RowBytes; }

  // Makes the picture w x h; keeps the allocation when the size is unchanged (the contents are
  // then left as they were). Returns false, changing nothing, for a size outside 0..MaxSide.
  bool Resize(int w, int h) {
    if (w < 0 || h < 0 || w > MaxSide || h > MaxSide) return false;
    if (w == PixelWidth && h == PixelHeight) return true;
    int newStride = (w * 3 + 63) / 64 * 64;
    Pixels.assign(static_cast<size_t>(newStride) * h, 0);
    PixelWidth = w;
    PixelHeight = h;
    RowBytes = newStride;
    return true;
  }

private:
  template <class T>
  struct TAligned64 {
    using value_type = T;
    TAligned64() = default;
    template <class U>
    TAligned64(const TAligned64<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(64))); }
    void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t(64)); }
    template <class U>
    bool operator==(const TAligned64<U>&) const { return true; }
  };

  int PixelWidth = 0;
  int PixelHeight = 0;
  int RowBytes = 0;
  std::vector<uint8_t, TAligned64<uint8_t>> Pixels;
};

} // namespace korvane
