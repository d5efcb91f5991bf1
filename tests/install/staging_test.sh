#!/usr/bin/env bash
# Installs a built tree into a staging prefix, moves the prefix (an installed
# tree must not depend on where it was installed), and builds host projects
# outside the tree against it: one through the CMake package, one through
# pkg-config (with the Fortran example too). Their example runs must print
# exactly what the build tree's C example hosts print, and end at the
# published optimum.
#   tests/install/staging_test.sh BUILD_DIR
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "$1" && pwd)
work=$build/tests/install/staging
rm -rf "$work"
mkdir -p "$work"
# shellcheck source=tests/install/checks.sh
source "$here/checks.sh"

install_moved "$build" "$work"
libdir=$(dirname "$(find "$prefix" -name libsaopt.so.0 -print -quit)")
[[ -d $libdir ]] || fail "libsaopt.so.0 not installed"
examples=$prefix/share/doc/saopt/examples

check_library_links "$libdir" saopt "$version"
check_library_links "$libdir" saopt_solver "$version"
for f in include/saopt.h include/saopt_solver.h include/saopt_version.h bin/saopt-run \
  share/man/man1/saopt-run.1.gz share/doc/saopt/LICENSE share/doc/saopt/README.md \
  lib/python3/dist-packages/saopt/__init__.py; do
  [[ -f $prefix/$f ]] || fail "$f not installed"
done
pass "layout: libraries, headers, tool, man page, docs, Python package"

# The build tree's own example hosts give the expected transcripts.
"$build/examples/saopt_example" >"$work/engine.expected"
"$build/examples/saopt_solver_example" >"$work/solver.expected" 2>&1

# --- CMake package -----------------------------------------------------------
consumer() {  # consumer <dir> <cmake options...>: configure and build the CMake host
  local dir=$1
  shift
  cmake -S "$here/consumer" -B "$dir" -DCMAKE_PREFIX_PATH="$prefix" -DSAOPT_EXAMPLES="$examples" \
    "$@" >"$dir.log" 2>&1
}
consumer "$work/cmake" || { cat "$work/cmake.log"; fail "find_package(saopt 0.1) failed"; }
cmake --build "$work/cmake" >>"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; fail "CMake host build"; }
check_run "CMake host, engine" "$work/engine.expected" "$work/cmake/engine_host"
check_run "CMake host, solver" "$work/solver.expected" "$work/cmake/solver_host"
check_engine_optimum "$work/engine.expected"
check_solver_optimum "$work/solver.expected"
[[ "$("$work/cmake/version_host")" == "$version $version" ]] ||
  fail "saopt_version.h gives '$("$work/cmake/version_host")', the project is $version"
pass "saopt_version.h: $version"

# Version compatibility: the same minor version or a lower patch is accepted,
# another minor or major version is not.
IFS=. read -r major minor patch <<<"$version"
for request in "$major.$minor" "$major.$minor.$patch"; do
  consumer "$work/accept" -DSAOPT_REQUEST="$request" || fail "find_package(saopt $request) refused"
done
for request in "$major.$((minor + 1))" "$((major + 1)).0" "$major.$minor.$((patch + 1))"; do
  if consumer "$work/refuse" -DSAOPT_REQUEST="$request"; then
    fail "find_package(saopt $request) accepted version $version"
  fi
  rm -rf "$work/refuse"
done
consumer "$work/refuse" -DSAOPT_COMPONENTS=nonexistent &&
  fail "find_package(saopt COMPONENTS nonexistent) accepted"
pass "find_package version and component checks"

# --- pkg-config --------------------------------------------------------------
export PKG_CONFIG_PATH=$libdir/pkgconfig PKG_CONFIG_LIBDIR=$libdir/pkgconfig
for pc in saopt saopt-solver; do
  [[ "$(pkg-config --modversion $pc)" == "$version" ]] || fail "pkg-config --modversion $pc"
done
mkdir -p "$work/pkgconfig"
pkg_build() {  # pkg_build <module> <source> <program>
  # shellcheck disable=SC2046
  cc -std=c99 -Wall -Wextra -Werror $(pkg-config --cflags "$1") "$2" -o "$work/pkgconfig/$3" \
    $(pkg-config --libs "$1") -lm -Wl,-rpath,"$(pkg-config --variable=libdir "$1")"
}
pkg_build saopt "$examples/three_bar_truss.c" engine_host || fail "pkg-config host build (saopt)"
pkg_build saopt-solver "$examples/solver_truss.c" solver_host ||
  fail "pkg-config host build (saopt-solver)"
check_run "pkg-config host, engine" "$work/engine.expected" "$work/pkgconfig/engine_host"
check_run "pkg-config host, solver" "$work/solver.expected" "$work/pkgconfig/solver_host"
# shellcheck disable=SC2046
gfortran -Wall -ffp-contract=off -J "$work/pkgconfig" "$examples/fortran/three_bar_truss.f90" \
  -o "$work/pkgconfig/fortran_host" $(pkg-config --libs saopt) \
  -Wl,-rpath,"$(pkg-config --variable=libdir saopt)" || fail "Fortran host build"
check_run "pkg-config host, Fortran" "$work/engine.expected" "$work/pkgconfig/fortran_host"

# --- saopt-run and the Python package, installed -------------------------------
[[ "$(LD_LIBRARY_PATH=$libdir "$prefix/bin/saopt-run" --version)" == "saopt-run $version" ]] ||
  fail "saopt-run --version"
pyversion=$(python3 -c 'import runpy, sys; print(runpy.run_path(sys.argv[1])["__version__"])' \
  "$prefix/lib/python3/dist-packages/saopt/_version.py")
[[ "$pyversion" == "$version" ]] || fail "the Python package says version $pyversion"
pass "saopt-run --version and the Python package: $version"
echo "staging install: all checks passed"
