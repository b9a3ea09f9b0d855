#pragma once
// What the benchmarks that print a table of ratios share: the time of one
// iteration of every case run, and a memcpy (or memset) of the bytes ours moves.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

// Reports to the console and keeps the seconds per iteration of each case:
// the median where it was repeated (--benchmark_repetitions), which a loaded
// machine disturbs least.
class TBenchTimes : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const std::string& name = run.run_name.function_name;
      if ((median || (run.run_type == Run::RT_Iteration && !FMedian.count(name))) && run.iterations > 0 &&
          !run.error_occurred) {
        FSeconds[name] = run.real_accumulated_time / double(run.iterations);
        if (median) FMedian.insert(name);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // 0 for a case that did not run (filtered out or failed).
  double Of(const std::string& name) const {
    auto it = FSeconds.find(name);
    return it == FSeconds.end() ? 0.0 : it->second;
  }

private:
  std::map<std::string, double> FSeconds;
  std::set<std::string> FMedian;
};

// Runs the registered cases the command line names into `times`; false
// when the command line holds what Google Benchmark does not know. With
// `turns` above 1 and no repetitions asked for, every case runs that many
// times in a shuffled order and its median counts: ours and its peers then
// take turns, so a machine whose speed drifts during the run disturbs both
// sides alike.
inline bool RunBenchmarks(int& argc, char** argv, TBenchTimes& times, int turns = 1) {
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=" + std::to_string(turns);
  std::string interleaved = "--benchmark_enable_random_interleaving=true";
  const bool asked = std::any_of(args.begin(), args.end(), [](const char* a) {
    return std::strncmp(a, "--benchmark_repetitions", 23) == 0;
  });
  if (turns > 1 && !asked) {
    args.insert(args.begin() + 1, {repetitions.data(), interleaved.data()});
  }
  int count = int(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return false;
  benchmark::RunSpecifiedBenchmarks(&times);
  benchmark::Shutdown();
  return true;
}

// memcpy of `bytes` bytes every iteration; the caller sets the counters.
inline void CopyBytes(benchmark::State& state, std::size_t bytes) {
  std::vector<std::uint8_t> source(bytes, 0x5A), dest(bytes);
  for (auto _ : state) {
    std::memcpy(dest.data(), source.data(), bytes);
    benchmark::ClobberMemory();
  }
}

// memset of `bytes` bytes every iteration; the caller sets the counters.
inline void SetBytes(benchmark::State& state, std::size_t bytes) {
  std::vector<std::uint8_t> dest(bytes);
  for (auto _ : state) {
    std::memset(dest.data(), 0x5A, bytes);
    benchmark::ClobberMemory();
  }
}

// The table of one job timed as "ours/<job>" and "SDL2/<job>" beside a
// memcpy of the frame ("memcpy"), in microseconds with the two ratios; the
// seconds of ours, 0 when it did not run.
inline double PrintFrameTable(const TBenchTimes& times, const std::string& job) {
  const double ours = times.Of("ours/" + job), sdl = times.Of("SDL2/" + job), plain = times.Of("memcpy");
  std::printf("\n%-28s %10s %10s %10s %12s\n", "job (microseconds)", "ours", "SDL2", "ours/SDL2", "ours/memcpy");
  if (ours > 0) {
    std::printf("%-28s %10.1f %10.1f %9.2fx %11.2fx\n", job.c_str(), ours * 1e6, sdl * 1e6, sdl > 0 ? ours / sdl : 0.0,
                plain > 0 ? ours / plain : 0.0);
  }
  if (plain > 0) std::printf("%-28s %10.1f\n", "memcpy of the frame", plain * 1e6);
  return ours;
}
