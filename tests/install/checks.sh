# shellcheck shell=bash
# Checks shared by the install and package tests (sourced).

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
pass() { echo "ok: $*"; }

# install_moved <build> <work>: installs the built tree under <work>/installed
# and moves it to <work>/prefix (an installed tree must not depend on where it
# was installed); sets prefix and version.
install_moved() {
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt")
  [[ -n $version ]] || fail "no project version in $1/CMakeCache.txt"
  cmake --install "$1" --prefix "$2/installed" >"$2/install.log"
  mv "$2/installed" "$2/prefix"
  prefix=$2/prefix
}

# check_library_links <libdir> <name> <version>: lib<name>.so.<version> with
# the SONAME lib<name>.so.<major> and its symlink, and no run path but its own
# directory.
check_library_links() {
  local dir=$1 name=$2 version=$3 major=${3%%.*}
  [[ -f $dir/lib$name.so.$version && ! -L $dir/lib$name.so.$version ]] ||
    fail "lib$name.so.$version missing in $dir"
  [[ "$(readlink "$dir/lib$name.so.$major")" == "lib$name.so.$version" ]] ||
    fail "lib$name.so.$major does not link to lib$name.so.$version"
  local dynamic
  dynamic=$(readelf -d "$dir/lib$name.so.$version")
  grep -q "Library soname: \[lib$name.so.$major\]" <<<"$dynamic" ||
    fail "lib$name.so.$version has not the SONAME lib$name.so.$major"
  local paths
  paths=$(grep -E 'RPATH|RUNPATH' <<<"$dynamic" || true)
  # shellcheck disable=SC2016 # $ORIGIN is the loader's, not the shell's
  if [[ -n $paths ]] && grep -vqF '[$ORIGIN]' <<<"$paths"; then
    fail "installed lib$name.so.$version keeps a run path"
  fi
  pass "lib$name.so.$version, SONAME lib$name.so.$major"
}

# check_run <label> <expected transcript> <command...>: the command succeeds
# and prints exactly the expected transcript (standard output and error).
check_run() {
  local label=$1 expected=$2 actual
  shift 2
  actual=$(mktemp)
  if ! "$@" >"$actual" 2>&1; then
    cat "$actual"
    rm -f "$actual"
    fail "$label: exit status not 0"
  fi
  if ! cmp -s "$expected" "$actual"; then
    diff "$expected" "$actual" | head -n 20
    rm -f "$actual"
    fail "$label: transcript differs from $expected"
  fi
  rm -f "$actual"
  pass "$label: transcript as expected"
}

# near_optimum <label> <weight>: within 0.2 % of the three-bar truss's
# published optimum weight 263.8958 (the constraints may be violated by 0.1 %).
near_optimum() {
  awk -v w="$2" 'BEGIN { d = (w - 263.8958) / 263.8958; exit !(d > -0.002 && d < 0.002) }' ||
    fail "$1: weight $2 is not the optimum 263.8958"
  pass "$1: weight $2 at the optimum"
}

check_engine_optimum() {  # the last line of the engine example's transcript
  local line
  line=$(tail -n 1 "$1")
  [[ $line =~ ^three-bar\ truss:\ status\ [1-4],.*weight\ ([0-9.]+), ]] ||
    fail "engine example ended with '$line'"
  near_optimum "engine example" "${BASH_REMATCH[1]}"
}

check_solver_optimum() {  # the last line of the solver example's transcript
  local line
  line=$(tail -n 1 "$1")
  [[ $line =~ ^weight\ ([0-9.]+)\ at ]] || fail "solver example ended with '$line'"
  near_optimum "solver example" "${BASH_REMATCH[1]}"
}
