/* A host that loads the library at run time (dlopen / LoadLibrary), looks up
 * the six entry points and asks both instances for the work memory of three
 * problems whose byte counts are known.
 *
 *   saopt_loader <path of libsaopt.so or saopt.dll>
 *
 * Built with SAOPT_LINKED_HOST, the same host is linked against the library
 * (-lsaopt, the import library on Windows) and takes no argument.
 *
 * Prints one line per query; exits 1 on a wrong byte count or return value,
 * 2 when the library or an entry point cannot be found. */
#include <stdio.h>
#include <string.h>

#include "entry_types.h"

#if defined(SAOPT_LINKED_HOST)
typedef int lib_handle;
static lib_handle lib_open(const char *path) { return path != NULL; }
static void lib_close(lib_handle h) { (void)h; }
#elif defined(_WIN32)
#include <windows.h>
typedef HMODULE lib_handle;
static lib_handle lib_open(const char *path) { return LoadLibraryA(path); }
static void lib_close(lib_handle h) { FreeLibrary(h); }
/* Function pointers pass through memcpy: ISO C has no cast between object
 * and function pointers, and GetProcAddress's type is not ours. */
static int lib_find(lib_handle h, const char *name, void *fn, size_t size) {
  FARPROC p = GetProcAddress(h, name);
  if (p == NULL || size != sizeof p) return 0;
  memcpy(fn, &p, size);
  return 1;
}
#else
#include <dlfcn.h>
typedef void *lib_handle;
static lib_handle lib_open(const char *path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void lib_close(lib_handle h) { dlclose(h); }
static int lib_find(lib_handle h, const char *name, void *fn, size_t size) {
  void *p = dlsym(h, name);
  if (p == NULL || size != sizeof p) return 0;
  memcpy(fn, &p, size);
  return 1;
}
#endif

struct size_case {
  int ndv, ncon, nsys, maxdes;
  int nbytes;
};

static const struct size_case kCases[] = {
    {2, 1, 0, 10, 3588},
    {3, 0, 0, 20, 5408},
    {1, 0, 0, 5, 2244},
};

struct instance {
  const char *ask_name, *init_name, *step_name;
  saopt_ask_fn ask;
  saopt_init_fn init;
  saopt_step_fn step;
};

int main(int argc, char **argv) {
  struct instance inst[2];
  lib_handle lib;
  int i, k, bad = 0;

#if defined(SAOPT_LINKED_HOST)
  (void)argc;
  lib = lib_open(argv[0]);
  inst[0].ask = SV_ask_num_bytes_to_alloc;
  inst[0].init = SV_init_routine;
  inst[0].step = SV_do_optimization;
  inst[1].ask = SV_ask_num_bytes_to_alloc_sub;
  inst[1].init = SV_init_routine_sub;
  inst[1].step = SV_do_optimization_sub;
#else
  if (argc != 2) {
    fprintf(stderr, "usage: %s <library>\n", argv[0]);
    return 2;
  }
  lib = lib_open(argv[1]);
  if (!lib) {
    printf("cannot load %s\n", argv[1]);
    return 2;
  }
#endif

  inst[0].ask_name = "SV_ask_num_bytes_to_alloc";
  inst[0].init_name = "SV_init_routine";
  inst[0].step_name = "SV_do_optimization";
  inst[1].ask_name = "SV_ask_num_bytes_to_alloc_sub";
  inst[1].init_name = "SV_init_routine_sub";
  inst[1].step_name = "SV_do_optimization_sub";
#if !defined(SAOPT_LINKED_HOST)
  for (i = 0; i < 2; ++i) {
    int found = lib_find(lib, inst[i].ask_name, &inst[i].ask, sizeof inst[i].ask);
    found &= lib_find(lib, inst[i].init_name, &inst[i].init, sizeof inst[i].init);
    found &= lib_find(lib, inst[i].step_name, &inst[i].step, sizeof inst[i].step);
    if (!found) {
      printf("missing entry point of instance %d\n", i + 1);
      bad = 2;
    }
  }
  if (bad) {
    lib_close(lib);
    return bad;
  }
#endif

  for (i = 0; i < 2; ++i) {
    for (k = 0; k < (int)(sizeof kCases / sizeof kCases[0]); ++k) {
      const struct size_case *c = &kCases[k];
      double maxviol = 0.01, relconv = 0.001, absconv = 0.0001, initstep = 0.0;
      int maxdes = c->maxdes, ndv = c->ndv, ncon = c->ncon, nsys = c->nsys;
      int nbytes = -1;
      int rc = inst[i].ask(&maxviol, &relconv, &absconv, &initstep, &maxdes, &ndv, &ncon, &nsys,
                           &nbytes);
      /* Inputs come back as they went in: the query only reads them. */
      const int ok = rc == 0 && nbytes == c->nbytes && maxviol == 0.01 && relconv == 0.001 &&
                     absconv == 0.0001 && initstep == 0.0 && maxdes == c->maxdes &&
                     ndv == c->ndv && ncon == c->ncon && nsys == c->nsys;
      printf("%-29s ndv=%d ncon=%d nsys=%d maxdes=%d nbytes=%d%s\n", inst[i].ask_name, c->ndv,
             c->ncon, c->nsys, c->maxdes, nbytes, ok ? "" : "  WRONG");
      if (!ok) bad = 1;
    }
  }
  lib_close(lib);
  return bad;
}
