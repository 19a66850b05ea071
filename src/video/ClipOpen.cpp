// Opening a clip into a project, shared by the editor's OpenAvi and korvane-render.
#include "video/ClipOpen.h"

#include "model/Errors.h"
#include "model/Numbers.h"

#include <numeric>

namespace korvane {

TFrameRate ClipFrameRate(const TClipSource& source) {
  const TClipNumbering numbering = source.Numbering();
  if (numbering.RateNum <= 0 || numbering.RateDen <= 0) return {};
  // A rate measured from picture spacing can come in thousandths: 12500/1000 shares the divisor
  // 500 and becomes 25/2, while 30000/1001 stays as it is.
  const int64_t common = std::gcd(int64_t{numbering.RateNum}, int64_t{numbering.RateDen});
  return {numbering.RateNum / common, numbering.RateDen / common};
}

TClipOpening OpenClip(TClipSource& source, TProject& project, const std::string& path) {
  // This throws when the clip cannot be opened, so it must run before the frame table is resized.
  const TClipOpening opening = OpenClip(source, path);
  project.SetFrameCount(opening.EndFrame);
  return opening;
}

TClipOpening OpenClip(TClipSource& source, const std::string& path) {
  source.Open(path);
  // Open returns 1 for the path it already holds, even with that clip open, so the status decides,
  // not the result.
  if (source.Status() != 0) {
    if (!source.ErrorText().empty()) throw TUserError(source.ErrorText());
    throw TUserError("Cannot open the clip \"" + path + "\".");
  }
  TClipOpening opening;
  opening.FrameRate = ClipFrameRate(source);
  opening.EndFrame = source.EndFrame();
  return opening;
}

} // namespace korvane
