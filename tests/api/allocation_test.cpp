// The engine's memory as a host sees it through the entry points, with the
// process's operator new replaced: an allocation that fails inside an entry
// point ends the process with a numbered fatal error instead of an exception
// crossing into the host, and a step allocates nothing.
//
// The replacement reaches the shared library through the dynamic linker; the
// Windows DLL carries its own copy of the C++ run-time, so there the tests
// are skipped.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child.h"
#include "run_checks.h"

namespace {

std::atomic<long> g_allocations{0};
std::atomic<long long> g_bytes{0};  // requested by every allocation
std::atomic<bool> g_fail_next{false};  // the next allocation fails, later ones succeed
std::atomic<bool> g_fail_all{false};

void* allocate(std::size_t n) {
  if (g_fail_all.load() || g_fail_next.exchange(false)) throw std::bad_alloc();
  ++g_allocations;
  g_bytes += (long long)n;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using saopt::reliability::HostRun;
using saopt::reliability::kPrimary;
using saopt::reliability::kSecondary;
using saopt::reliability::Problem;
using saopt::testing::run_child;

#if defined(_WIN32)
#define SKIP_WITHOUT_REPLACEMENT() GTEST_SKIP() << "the DLL has an operator new of its own"
#else
#define SKIP_WITHOUT_REPLACEMENT() (void)0
#endif

const std::string kBanner =
    " \n              ***** OPTIMIZATION STOPPED DUE TO FATAL ERROR *****\n \n";

// Two variables, one upper-bound constraint and one identification response
// (so that every kind of response is fitted).
Problem problem(int maxdes) {
  Problem p;
  p.ndv = 2;
  p.ncon = 1;
  p.nsys = 1;
  p.maxdes = maxdes;
  p.x0 = {3.0, 2.5};
  p.xlow = {0.5, 0.5};
  p.xupp = {5.0, 5.0};
  p.bound = {6.0};
  p.target = {1.0};
  p.ctype = {1, 0};
  return p;
}

// ------------------------------------------------ an exception ends with 959

SAOPT_CHILD_CASE(init_without_memory) {
  const auto& ep = saopt::testing::child_argument() == "secondary" ? kSecondary : kPrimary;
  Problem p = problem(10);
  double maxviol = p.maxviol, relconv = p.relconv, absconv = p.absconv, initstep = p.initstep;
  int maxdes = p.maxdes, ndv = p.ndv, ncon = p.ncon, nsys = p.nsys, nbytes = 0, nrst = 0,
      isense = 0;
  ep.ask(&maxviol, &relconv, &absconv, &initstep, &maxdes, &ndv, &ncon, &nsys, &nbytes);
  int lenwork = nbytes / 4;
  std::vector<int> work(std::size_t(lenwork), 0);
  std::vector<double> none(1, 0.0);
  g_fail_next = true;  // the engine's first allocation in initialisation
  ep.init(work.data(), &lenwork, &isense, p.x0.data(), p.xlow.data(), p.xupp.data(),
          p.bound.data(), p.ctype.data(), p.target.data(), none.data(), none.data(), &ndv, &ncon,
          &nsys, &nrst);
  std::printf("@ returned\n");
}

// A fatal error whose message cannot be formatted still ends the process with
// its number.
SAOPT_CHILD_CASE(fatal_without_memory) {
  double maxviol = 0.01, relconv = 1e-3, absconv = 1e-3, initstep = 0.0;
  int maxdes = 10, ndv = 0, ncon = 0, nsys = 0, nbytes = -1;
  g_fail_all = true;
  SV_ask_num_bytes_to_alloc(&maxviol, &relconv, &absconv, &initstep, &maxdes, &ndv, &ncon, &nsys,
                            &nbytes);
  g_fail_all = false;
  std::printf("@ returned\n");
}

TEST(EngineMemory, AnAllocationFailureEndsTheProcessWithItsNumber) {
  SKIP_WITHOUT_REPLACEMENT();
  struct Case {
    const char* child;
    const char* argument;
    std::string out;
  };
  const Case cases[] = {
      {"init_without_memory", "primary",
       " \n ERROR #959: SV_init_routine could not be completed.\n Not enough memory.\n" + kBanner},
      {"init_without_memory", "secondary",
       " \n ERROR #959: SV_init_routine_sub could not be completed.\n Not enough memory.\n" +
           kBanner},
      {"fatal_without_memory", "",
       " \n ERROR #941 (no memory to format the message)\n" + kBanner},
  };
  for (const Case& c : cases) {
    const auto r = run_child(c.child, c.argument);
    EXPECT_EQ(r.exit_status, 3) << c.child << " " << c.argument;
    EXPECT_EQ(r.out, c.out) << c.child << " " << c.argument;
  }
}

// ------------------------------------------------- a step allocates nothing

// Whole runs, with failed analyses among them, count the allocations of their
// steps, called as a host calls them (every array the host's). The report
// layouts are parsed once per process, at their first use, so a first pass
// warms them up; the second counts.
long step_allocations(const saopt::reliability::EntryPoints& ep, int maxdes,
                      const std::vector<int>& failing_steps, int iprint) {
  Problem p = problem(maxdes);
  double maxviol = p.maxviol, relconv = p.relconv, absconv = p.absconv, initstep = p.initstep;
  int ndv = p.ndv, ncon = p.ncon, nsys = p.nsys, nbytes = 0, nrst = 0, isense = 0;
  ep.ask(&maxviol, &relconv, &absconv, &initstep, &maxdes, &ndv, &ncon, &nsys, &nbytes);
  int lenwork = nbytes / 4;
  std::vector<int> work(std::size_t(lenwork), 0);
  std::vector<double> x = p.x0, resp(3, 0.0), none(1, 0.0);
  const long at_init = g_allocations.load();
  ep.init(work.data(), &lenwork, &isense, x.data(), p.xlow.data(), p.xupp.data(), p.bound.data(),
          p.ctype.data(), p.target.data(), none.data(), none.data(), &ndv, &ncon, &nsys, &nrst);
  // Initialisation allocates the engine's scratch: the count reaches the library.
  EXPECT_GT(g_allocations.load() - at_init, 0);
  long count = 0;
  int istat = 0, unused = 0;
  for (int step = 1; istat == 0 && step < 1000; ++step) {
    int ifailed = 0;
    for (int s : failing_steps) ifailed = ifailed != 0 || s == step ? 1 : 0;
    resp[0] = x[0] + x[1];
    resp[1] = 1.0 + (x[0] - 1.0) * (x[0] - 1.0) + (x[1] - 2.0) * (x[1] - 2.0);
    const long before = g_allocations.load();
    ep.step(work.data(), &unused, &isense, x.data(), p.xlow.data(), p.xupp.data(), p.bound.data(),
            p.ctype.data(), p.target.data(), &ndv, &ncon, &nsys, resp.data(), &istat, &ifailed,
            &iprint);
    count += g_allocations.load() - before;
  }
  EXPECT_NE(istat, 0) << "the run did not end";
  return count;
}

TEST(EngineMemory, StepsAllocateNothing) {
  SKIP_WITHOUT_REPLACEMENT();
  struct Case {
    const char* name;
    int maxdes;
    std::vector<int> failing_steps;  // 1-based steps whose analysis fails (never the first)
    int iprint;
  };
  const Case cases[] = {
      {"initial designs only", 3, {}, 0},
      {"fits and approximate problems", 14, {}, 0},
      {"failed analyses, failure spheres", 14, {5, 6, 9}, 0},
      {"with the reports", 14, {5, 6, 9}, 1},
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (const Case& c : cases) {
      for (const auto* ep : {&kPrimary, &kSecondary}) {
        long n = 0;
        saopt::testing::capture_stdout(
            [&] { n = step_allocations(*ep, c.maxdes, c.failing_steps, c.iprint); });
        if (pass == 1) {
          EXPECT_EQ(n, 0) << c.name << " on " << ep->name;
        }
      }
    }
  }
}

// ------------------------------------ the heap an initialisation takes

// The bound saopt.h states for the heap one initialised instance holds
// beyond its work array.
long long heap_bound(int ndv, int ncon, int nsys) {
  const long long n = 1 + ndv + (long long)ndv * (ndv + 1) / 2, nresp = ncon + nsys + 1;
  return 8 * n * n + 16 * n * (nresp + 1) + 2116 * n + 8 * (ndv + nresp) + 8192;
}

// Bytes an initialisation of these sizes asks the heap for (all of it, also
// what it gives back before it returns).
long long init_bytes(int ndv, int ncon, int nsys, int maxdes) {
  double maxviol = 0.01, relconv = 1e-3, absconv = 1e-3, initstep = 0.0;
  int nbytes = 0, nrst = 0, isense = 0;
  SV_ask_num_bytes_to_alloc(&maxviol, &relconv, &absconv, &initstep, &maxdes, &ndv, &ncon, &nsys,
                            &nbytes);
  int lenwork = nbytes / 4;
  std::vector<int> work(std::size_t(lenwork), 0);
  const int nresp = ncon + nsys + 1;
  std::vector<double> x(std::size_t(ndv), 1.0), xlow(std::size_t(ndv), 0.5),
      xupp(std::size_t(ndv), 2.0), bound(std::size_t(ncon) + 1, 1.0),
      target(std::size_t(nsys) + 1, 1.0), none(1, 0.0);
  std::vector<int> ctype(std::size_t(nresp), 1);
  const long long before = g_bytes.load();
  SV_init_routine(work.data(), &lenwork, &isense, x.data(), xlow.data(), xupp.data(), bound.data(),
                  ctype.data(), target.data(), none.data(), none.data(), &ndv, &ncon, &nsys,
                  &nrst);
  return g_bytes.load() - before;
}

TEST(EngineMemory, InitialisationTakesAtMostTheHeaderBound) {
  SKIP_WITHOUT_REPLACEMENT();
  struct Row { int ndv, ncon, nsys, maxdes; };
  const Row rows[] = {{1, 0, 0, 5},     {2, 1, 0, 10},    {5, 3, 1, 100},   {10, 10, 0, 1000},
                      {20, 5, 2, 300},  {43, 50, 0, 990}, {43, 50, 0, 20000}};
  for (const Row& r : rows) {
    const long long got = init_bytes(r.ndv, r.ncon, r.nsys, r.maxdes);
    const long long bound = heap_bound(r.ndv, r.ncon, r.nsys);
    EXPECT_LE(got, bound) << r.ndv << " " << r.maxdes;
  }
  // The design limit does not count; the bound is tight for large problems.
  EXPECT_EQ(init_bytes(43, 50, 0, 990), init_bytes(43, 50, 0, 20000));
  EXPECT_GE(double(init_bytes(43, 50, 0, 990)), 0.95 * double(heap_bound(43, 50, 0)));
}

}  // namespace
