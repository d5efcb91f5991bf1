#!/usr/bin/env bash
# Packs the Windows SDK of a cross-built tree, unpacks it elsewhere and builds
# hosts against it that link the DLLs at build time: the C examples with the
# MinGW compiler and the MinGW import libraries, the same examples with clang
# in MSVC mode and lld-link against the .lib import libraries, and the Fortran
# example with MinGW's gfortran. Under wine, every transcript must equal the
# native example's. The .lib files must define, for every name of the .def,
# the decorated symbols that an MSVC-compiled caller references.
#   tests/install/windows_sdk_test.sh WIN32_BUILD_DIR NATIVE_BUILD_DIR
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "$1" && pwd)
native=$(cd "$2" && pwd)
work=$build/tests/install/sdk
rm -rf "$work"
mkdir -p "$work"
# shellcheck source=tests/install/checks.sh
source "$here/checks.sh"
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
triple=i686-w64-mingw32
# The same IEEE arithmetic as every other build of saopt.
fp_flags=(-msse2 -mfpmath=sse -ffp-contract=off)

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
archive=$(find "$work/out" -maxdepth 1 -name 'saopt-*-win32.zip' -print -quit)
[[ -n $archive ]] || fail "no SDK archive"
mkdir -p "$work/unpacked"
(cd "$work/unpacked" && unzip -q "$archive")
sdk=$(find "$work/unpacked" -mindepth 1 -maxdepth 1 -type d -print -quit)
for f in bin/saopt.dll bin/saopt_solver.dll include/saopt.h include/saopt_solver.h \
  include/saopt_version.h lib/saopt.def lib/saopt_solver.def lib/libsaopt.dll.a \
  lib/libsaopt_solver.dll.a lib/saopt.lib lib/saopt_solver.lib README.md LICENSE \
  examples/three_bar_truss.c examples/solver_truss.c examples/fortran/three_bar_truss.f90; do
  [[ -f $sdk/$f ]] || fail "$f missing in $(basename "$archive")"
done
pass "SDK contents: DLLs, headers, .def files, MinGW and MSVC import libraries, examples, docs"

# --- The DLLs' version resources ------------------------------------------------------
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || fail "no project version in $build/CMakeCache.txt"
for dll in saopt saopt_solver; do
  resource=$("$triple-windres" -i "$sdk/bin/$dll.dll" -J coff -O rc) ||
    fail "$dll.dll has no resources"
  for line in "FILEVERSION ${version//./, }, 0" "\"FileVersion\", \"$version\"" \
    "\"OriginalFilename\", \"$dll.dll\""; do
    grep -qF "$line" <<<"$resource" || fail "$dll.dll's version resource lacks $line"
  done
done
pass "version resources of saopt.dll and saopt_solver.dll: $version"

# --- The export tables and the .lib files ---------------------------------------
def_names() { awk '/^EXPORTS/ { on = 1; next } on && NF { print $1 }' "$1" | sort; }
for dll in saopt saopt_solver; do
  def_names "$sdk/lib/$dll.def" >"$work/$dll.def.names"
  [[ -s $work/$dll.def.names ]] || fail "$dll.def names nothing"
  "$triple-objdump" -p "$sdk/bin/$dll.dll" |
    awk '/\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && /^\t\[/ { print $NF; next } { on = 0 }' |
    sort >"$work/$dll.dll.names"
  cmp -s "$work/$dll.def.names" "$work/$dll.dll.names" ||
    { diff "$work/$dll.def.names" "$work/$dll.dll.names"; fail "$dll.def is not $dll.dll's export table"; }
  llvm-nm "$sdk/lib/$dll.lib" 2>/dev/null | awk '$2 == "T" { print $3 }' | sort >"$work/$dll.lib.symbols"
  while read -r name; do
    for symbol in "_$name" "__imp__$name"; do
      grep -qx "$symbol" "$work/$dll.lib.symbols" || fail "$dll.lib lacks $symbol"
    done
  done <"$work/$dll.def.names"
  pass "$dll.def is $dll.dll's export table; $dll.lib gives _NAME and __imp__NAME for each"
done

# --- Hosts linked at build time, run under wine ------------------------------------
"$native/examples/saopt_example" >"$work/engine.expected"
"$native/examples/saopt_solver_example" >"$work/solver.expected" 2>&1
run_dir=$work/run
mkdir -p "$run_dir"
cp "$sdk"/bin/*.dll "$run_dir/"
# The engine example writes plain line ends (its standard output in binary
# mode); the other hosts write through the C runtime's text mode, CR LF, and
# gfortran ends its own lines with CR LF on Windows: their transcripts are
# compared with plain line ends.
wine_lf() { wine "$@" | tr -d '\r'; }
imports_dll() {  # imports_dll <exe> <dll>: the program names the DLL in its import table
  local table
  table=$("$triple-objdump" -p "$1")
  grep -qi "DLL Name: $2" <<<"$table" || fail "$(basename "$1") does not import $2"
}

mingw() {  # mingw <source> <library> <program>
  "$triple-gcc-posix" -std=c99 -Wall -Wextra -Werror "${fp_flags[@]}" -I "$sdk/include" "$1" \
    -L "$sdk/lib" -l"$2" -static -o "$run_dir/$3" || fail "MinGW build of $3"
  imports_dll "$run_dir/$3" "$2.dll"
}
mingw "$sdk/examples/three_bar_truss.c" saopt mingw_engine.exe
mingw "$sdk/examples/solver_truss.c" saopt_solver mingw_solver.exe
check_run "MinGW host, libsaopt.dll.a, under wine" "$work/engine.expected" wine "$run_dir/mingw_engine.exe"
check_run "MinGW solver host, libsaopt_solver.dll.a, under wine" "$work/solver.expected" \
  wine_lf "$run_dir/mingw_solver.exe"

# clang in MSVC mode with a stand-in for msvcrt's headers and start-up (msvc/).
msvc_flags=(--target=i686-pc-windows-msvc "${fp_flags[@]}" -O2 -Wall -Werror -nostdinc
  -isystem "$here/msvc/include" -I "$sdk/include")
llvm-dlltool -m i386 -d "$here/msvc/msvcrt.def" -l "$work/msvcrt.lib" || fail "msvcrt.lib"
clang "${msvc_flags[@]}" -c "$here/msvc/crt0.c" -o "$work/crt0.obj" || fail "crt0.c"
msvc() {  # msvc <source> <library> <program>
  clang "${msvc_flags[@]}" -c "$1" -o "$work/$3.obj" || fail "clang (MSVC mode) $1"
  lld-link /nologo /subsystem:console /entry:mainCRTStartup /nodefaultlib "/out:$run_dir/$3" \
    "$work/$3.obj" "$work/crt0.obj" "$sdk/lib/$2.lib" "$work/msvcrt.lib" ||
    fail "lld-link of $3 against $2.lib"
  imports_dll "$run_dir/$3" "$2.dll"
}
msvc "$sdk/examples/three_bar_truss.c" saopt msvc_engine.exe
msvc "$sdk/examples/solver_truss.c" saopt_solver msvc_solver.exe
check_run "MSVC-mode host, saopt.lib, under wine" "$work/engine.expected" wine "$run_dir/msvc_engine.exe"
check_run "MSVC-mode solver host, saopt_solver.lib, under wine" "$work/solver.expected" \
  wine_lf "$run_dir/msvc_solver.exe"

# Fortran, as a 32-bit Windows Fortran user builds it.
"$triple-gfortran-posix" -Wall "${fp_flags[@]}" -J "$work" "$sdk/examples/fortran/three_bar_truss.f90" \
  -L "$sdk/lib" -lsaopt -static -o "$run_dir/fortran_engine.exe" || fail "MinGW gfortran build"
imports_dll "$run_dir/fortran_engine.exe" saopt.dll
check_run "Fortran host, libsaopt.dll.a, under wine" "$work/engine.expected" \
  wine_lf "$run_dir/fortran_engine.exe"
echo "Windows SDK: all checks passed"
