// Opening a clip into a project, shared by the editor's OpenAvi and korvane-render.
#include "video/ClipOpen.h"

#include "model/Errors.h"
#include "model/Numbers.h"

namespace korvane {

TClipOpening OpenClip(TClipSource& source, TProject& project, const std::string& path) {
  const TClipOpening opening = OpenClip(source, path);
  project.SetFrameCount(opening.EndFrame);
  return opening;
}

TClipOpening OpenClip(TClipSource& source, const std::string& path) {
  source.Open(path);
  if (source.Status() != 0) {
    if (!source.ErrorText().empty()) throw TUserError(source.ErrorText());
    throw TUserError("Cannot open the clip \"" + path + "\".");
  }
  TClipOpening opening;
  opening.FrameRate = static_cast<int32_t>(RoundTiesEven(source.FrameRate()));
  opening.EndFrame = source.EndFrame();
  return opening;
}

} // namespace korvane
