// Peak resident memory of a run beside the bound saopt.h states for the heap
// an instance holds beyond its work array, on a grid of sizes.
//
// Method. Each size runs in a forked child, as a host does: the size query,
// a work array of nbytes (zero-filled, so every page of it is resident),
// initialisation, and the first ndv + 6 steps, past the first fits and
// approximate problems (the engine's heap is taken at initialisation and no
// step allocates, which tests/api checks; longer runs hold no more). The
// child resets its peak (/proc/self/clear_refs) before the query and reads
// VmHWM at the end: "beyond" = peak - resident at the start - nbytes, to
// compare with the bound. "previous" is the scratch the fitting cycle held
// before it streamed the designs: two term-value arrays of every design and
// two normal matrices.
//
// Linux only (procfs). Run: build/native/bench/memory_bench
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "saopt.h"

namespace {

struct Size {
  int ndv, ncon, maxdes;
};

long long ncoeff_of(int ndv) { return 1 + ndv + (long long)ndv * (ndv + 1) / 2; }

// The bound of saopt.h ("Memory").
long long bound(int ndv, int ncon, int nsys) {
  const long long n = ncoeff_of(ndv), nresp = ncon + nsys + 1;
  return 8 * n * n + 16 * n * (nresp + 1) + 2116 * n + 8 * (ndv + nresp) + 8192;
}

// The fitting cycle's scratch before the designs were streamed.
long long previous(int ndv, int ncon, int maxdes) {
  const long long n = ncoeff_of(ndv), padded = (n + 3) / 4 * 4, pairs = (ncon + 2 + 1) / 2;
  return 8 * (2 * padded * maxdes + 8 * n + 2 * n * n + 2 * 2 * n * pairs) + 8 * n;
}

// A field of /proc/self/status in bytes.
long long status_bytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t len = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, len, field) == 0) return std::stoll(line.substr(len + 1)) * 1024;
  return -1;
}

// In the child: one run of the sizes; writes nbytes and the peak growth.
void run(const Size& s, int fd) {
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const long long start = status_bytes("VmRSS:");
  double maxviol = 0.01, relconv = 1e-3, absconv = 1e-3, initstep = 0.0;
  int ndv = s.ndv, ncon = s.ncon, nsys = 0, maxdes = s.maxdes, nbytes = 0, nrst = 0, isense = 0;
  SV_ask_num_bytes_to_alloc(&maxviol, &relconv, &absconv, &initstep, &maxdes, &ndv, &ncon, &nsys,
                            &nbytes);
  int lenwork = nbytes / 4;
  std::vector<int> work(std::size_t(lenwork), 0);
  const int nresp = ncon + 1;
  std::vector<double> x(std::size_t(ndv), 1.5), xlow(std::size_t(ndv), 0.5),
      xupp(std::size_t(ndv), 3.0), bnd(std::size_t(ncon), 4.0 * ndv), target(1, 0.0),
      resp(std::size_t(nresp), 0.0), none(1, 0.0);
  std::vector<int> ctype(std::size_t(nresp), 1);
  SV_init_routine(work.data(), &lenwork, &isense, x.data(), xlow.data(), xupp.data(), bnd.data(),
                  ctype.data(), target.data(), none.data(), none.data(), &ndv, &ncon, &nsys,
                  &nrst);
  int istat = 0, unused = 0, iprint = 0;
  for (int step = 0; istat == 0 && step < ndv + 6; ++step) {
    double f = 0.0;
    for (int i = 0; i < ndv; ++i) {
      const double xi = x[std::size_t(i)];
      f += (xi - 1.0 - 0.1 * i) * (xi - 1.0);
    }
    for (int j = 0; j < ncon; ++j)
      resp[std::size_t(j)] = x[std::size_t(j % ndv)] * (1.0 + j) + f;
    resp[std::size_t(ncon)] = f;
    int ifailed = 0;
    SV_do_optimization(work.data(), &unused, &isense, x.data(), xlow.data(), xupp.data(),
                       bnd.data(), ctype.data(), target.data(), &ndv, &ncon, &nsys, resp.data(),
                       &istat, &ifailed, &iprint);
  }
  const long long out[2] = {nbytes, status_bytes("VmHWM:") - start};
  if (write(fd, out, sizeof out) != sizeof out) _exit(2);
}

}  // namespace

int main() {
  const Size grid[] = {
      {2, 1, 20},    {2, 1, 20000},  {5, 1, 100},     {5, 50, 20000}, {10, 10, 200},
      {10, 10, 20000}, {20, 50, 300}, {20, 50, 20000}, {43, 1, 990},  {43, 50, 990},
      {43, 50, 20000}, {43, 50, 100000},
  };
  std::printf("%5s %5s %7s %12s %12s %12s %12s %7s %12s\n", "ndv", "ncon", "maxdes", "nbytes",
              "peak growth", "beyond", "bound", "ratio", "previous");
  for (const Size& s : grid) {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      run(s, fds[1]);
      _exit(0);
    }
    close(fds[1]);
    long long got[2] = {0, 0};
    const bool read_ok = read(fds[0], got, sizeof got) == sizeof got;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!read_ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::printf("%5d %5d %7d   the run failed\n", s.ndv, s.ncon, s.maxdes);
      continue;
    }
    const long long beyond = got[1] - got[0], b = bound(s.ndv, s.ncon, 0);
    std::printf("%5d %5d %7d %12lld %12lld %12lld %12lld %7.2f %12lld\n", s.ndv, s.ncon, s.maxdes,
                got[0], got[1], beyond, b, double(beyond) / double(b),
                previous(s.ndv, s.ncon, s.maxdes));
  }
  return 0;
}
