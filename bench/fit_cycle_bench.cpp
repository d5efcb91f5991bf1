// The fitting cycle at growing problem sizes (ndv, ndes, nresp), beside the
// surface-by-surface reference fit.
#include <algorithm>
#include <string_view>

#include <benchmark/benchmark.h>

#include "approx/fit_cycle.h"
#include "fit_oracle.h"
#include "fit_problem.h"

namespace {

using saopt::approx::FitSettings;
using saopt::approx::FitWorkspace;
using saopt::testing::DesignPattern;
using saopt::testing::FitProblem;

FitProblem problem(const benchmark::State& state) {
  return saopt::testing::random_problem(int(state.range(0)), int(state.range(1)),
                                        int(state.range(2)), DesignPattern::General, 1);
}

void BM_FitCycle(benchmark::State& state) {
  FitProblem p = problem(state);
  FitWorkspace ws;
  ws.size_for(p.ncoeff, p.maxdes, p.nresp);
  for (auto _ : state) {
    int nfit = std::min(p.ndes, p.ncoeff), ibest = 0, irefit = 0;
    saopt::approx::fit_cycle(p.blocks, p.ndv, p.ndes, p.nresp, FitSettings{}, nfit, ibest, irefit,
                             ws);
    benchmark::DoNotOptimize(nfit);
  }
}

void BM_SurfaceBySurface(benchmark::State& state) {
  FitProblem p = problem(state);
  for (auto _ : state) {
    int nfit = std::min(p.ndes, p.ncoeff), ibest = 0, irefit = 0;
    saopt::testing::oracle::fit_cycle(p.blocks, p.ndv, p.ndes, p.nresp, FitSettings{}, nfit, ibest,
                                      irefit);
    benchmark::DoNotOptimize(nfit);
  }
}

constexpr int kSizes[][3] = {{5, 50, 6}, {10, 100, 11}, {20, 300, 21}, {39, 900, 40}};

// The reference fit of the largest size takes about 15 minutes; it runs
// only when asked for with --with-largest-reference.
constexpr const char* kLargestFlag = "--with-largest-reference";

}  // namespace

int main(int argc, char** argv) {
  bool largest = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == kLargestFlag) largest = true;
    else argv[kept++] = argv[i];
  }
  argc = kept;
  for (const auto& s : kSizes) {
    benchmark::RegisterBenchmark("BM_FitCycle", BM_FitCycle)
        ->ArgNames({"ndv", "ndes", "nresp"})
        ->Args({s[0], s[1], s[2]})
        ->Unit(benchmark::kMillisecond);
    if (s[1] < 900 || largest)
      benchmark::RegisterBenchmark("BM_SurfaceBySurface", BM_SurfaceBySurface)
          ->ArgNames({"ndv", "ndes", "nresp"})
          ->Args({s[0], s[1], s[2]})
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
