// video_clip_writer FOLDER: writes the video tests' shared clips once for a test run (a CTest fixture).
#include "FixtureClips.h"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  if (!korvane::clips::WriteFixtureClips(argv[1])) {
    std::fprintf(stderr, "Cannot write the clips into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
