// main() of korvane-render, the command-line renderer of a project's sound track.
#include "cli/RenderCommand.h"
#include "model/Errors.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <new>

namespace {

// The signal that asked the render to stop, 0 while none did. The render asks at every piece it
// writes, then cleans up as a cancel does; a second signal ends the program at once.
volatile std::sig_atomic_t StopSignal = 0;

extern "C" void AskToStop(int signal) { StopSignal = signal; }

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = AskToStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

} // namespace

int main(int argc, char** argv) {
  using namespace korvane;
  try {
    const TRenderOptions options = ParseRenderArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (options.Help) {
      std::fputs(RenderUsage, stdout);
      return 0;
    }
    CatchStopSignals();
    const bool done = RunRender(options, ::isatty(STDERR_FILENO) ? stderr : nullptr, [] { return StopSignal != 0; });
    // Only a stop cancels; one that came after the file was in place changes nothing.
    if (!done) {
      if (options.OutputFile.empty())
        std::fputs("\nkorvane-render: stopped; nothing was written.\n", stderr);
      else
        std::fprintf(stderr, "\nkorvane-render: stopped; %s was not changed.\n", options.OutputFile.c_str());
      return 128 + (StopSignal != 0 ? static_cast<int>(StopSignal) : SIGINT);
    }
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
