// main() of korvane-render, the command-line renderer of a project's sound track.
#include "cli/RenderCommand.h"
#include "model/Errors.h"

#include <unistd.h>

#include <cstdio>
#include <new>

int main(int argc, char** argv) {
  using namespace korvane;
  try {
    const TRenderOptions options = ParseRenderArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (options.Help) {
      std::fputs(RenderUsage, stdout);
      return 0;
    }
    RunRender(options, ::isatty(STDERR_FILENO) ? stderr : nullptr);
    return 0;
  } catch (const TUsageError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  } catch (const TUserError& e) {
    std::fprintf(stderr, "%s\n", e.what());
  } catch (const std::bad_alloc&) {
    std::fputs("Out of memory.\n", stderr);
  }
  return 1;
}
