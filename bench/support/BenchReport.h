// Summaries printed after Google Benchmark's table: each figure set against a baseline of the same run.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace korvane::bench {

// What one run measured, by benchmark name ("BM_Load/Flac48k" for a captured case).
struct TBenchFigures {
  std::map<std::string, double> Times;     // adjusted real time per iteration, in the benchmark's unit
  std::map<std::string, double> Counters;  // "<benchmark>.<counter>"

  bool Has(const std::string& name) const { return Times.count(name) != 0; }
  bool HasCounter(const std::string& name) const { return Counters.count(name) != 0; }
  double Time(const std::string& name) const { return Times.at(name); }
  double Counter(const std::string& name) const { return Counters.at(name); }
};

// Runs the benchmarks the command line selects with the usual console table, then hands what they
// measured to summary. Returns main()'s exit status.
int RunBenchmarks(int argc, char** argv, const std::function<void(const TBenchFigures&)>& summary);

} // namespace korvane::bench
