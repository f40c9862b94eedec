#pragma once
// The console table of Google Benchmark, then the program's ratio lines from each benchmark's
// CPU time per iteration (by name; 0 for one that did not run), measured in the same run.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace sl::bench {

using Times = std::map<std::string, double>;

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  using Print = void (*)(const Times& times);
  explicit RatioReporter(Print print) : print_(print) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    print_(times_);
  }

 private:
  Print print_;
  Times times_;
};

inline double TimeOf(const Times& times, const char* name) {
  auto found = times.find(name);
  return found == times.end() ? 0.0 : found->second;
}

// The whole main() of a benchmark program that prints ratios.
inline int RunWithRatios(int argc, char** argv, RatioReporter::Print print) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(print);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace sl::bench
