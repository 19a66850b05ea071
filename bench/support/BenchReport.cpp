/*
 * Runs the selected benchmarks through a console reporter that also gathers times and counters,
 * then passes them to the caller's summary after the table.
 */
#include "BenchReport.h"

#include <benchmark/benchmark.h>

namespace korvane::bench {

namespace {

class TCollectingReporter : public benchmark::ConsoleReporter {
public:
  explicit TCollectingReporter(const std::function<void(const TBenchFigures&)>& summary) : Summary(summary) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // A mean or other aggregate has the same function name and would overwrite the measured
      // figures.
      if (run.run_type != Run::RT_Iteration || run.iterations == 0 || run.error_occurred) continue;
      // This name leaves out arguments, so of Arg(1) and then Arg(64) only the figures reported
      // last remain.
      const std::string& name = run.run_name.function_name;
      Figures.Times[name] = run.GetAdjustedRealTime();
      for (const auto& [counter, value] : run.counters) Figures.Counters[name + "." + counter] = value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (Summary) Summary(Figures);
  }

private:
  std::function<void(const TBenchFigures&)> Summary;
  TBenchFigures Figures;
};

} // namespace

int RunBenchmarks(int argc, char** argv, const std::function<void(const TBenchFigures&)>& summary) {
  benchmark::Initialize(&argc, argv);
  // Initialize has removed the flags it knows, so any argument left stops the run with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TCollectingReporter reporter(summary);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

} // namespace korvane::bench
