#!/usr/bin/env bash
# Builds the Debian packages of a built tree, checks them with lintian (no
# errors), installs them with dpkg, uses what they installed (saopt-run on an
# example, a C host through pkg-config, the Python package) and removes them.
# Installing needs root: without it, sudo is used when present, else the test
# exits 77 (skipped) after the checks of the packages themselves. saopt
# packages already installed (a run stopped before its purge) are purged first.
#   tests/install/debian_test.sh BUILD_DIR
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "$1" && pwd)
work=$build/tests/install/debian
rm -rf "$work"
mkdir -p "$work"
# shellcheck source=tests/install/checks.sh
source "$here/checks.sh"

packages=(libsaopt0 libsaopt-dev saopt-run python3-saopt)
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
debs=()
for p in "${packages[@]}"; do
  deb=$(find "$work/out" -maxdepth 1 -name "${p}_*.deb" -print -quit)
  [[ -n $deb ]] || fail "no package $p"
  debs+=("$deb")
done
pass "packages: ${packages[*]}"

# lintian's own warnings about running as root are not findings.
if ! lintian --fail-on error --tag-display-limit 0 "${debs[@]}" >"$work/lintian.log" 2>&1; then
  cat "$work/lintian.log"
  fail "lintian reports errors"
fi
grep -v 'root privileges' "$work/lintian.log" || true
pass "lintian: no errors"

depends() {  # depends <package>: its Depends field
  dpkg-deb -f "$(printf '%s\n' "${debs[@]}" | grep "/${1}_")" Depends
}
[[ "$(depends saopt-run)" == *"libsaopt0 (= "* ]] || fail "saopt-run does not depend on libsaopt0"
[[ "$(depends libsaopt-dev)" == *"libsaopt0 (= "* ]] || fail "libsaopt-dev does not depend on libsaopt0"
[[ "$(depends python3-saopt)" == *"libsaopt0 (= "*python3-numpy* ]] ||
  fail "python3-saopt lacks its dependencies"
pass "dependencies between the packages"

as_root=()
if ((EUID != 0)); then
  if command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
  else
    echo "SKIPPED: installing the packages needs root, and there is no sudo"
    exit 77
  fi
fi
# Packages of an earlier run that ended between dpkg -i and the purge (or that
# an interrupted dpkg left half installed) are this test's own: purge them.
stale=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [[ -z $status || $status == not-installed ]] || stale+=("$p")
done
if ((${#stale[@]} > 0)); then
  "${as_root[@]}" dpkg --purge "${stale[@]}" >"$work/stale.log" 2>&1 ||
    { cat "$work/stale.log"; fail "dpkg --purge of the stale packages ${stale[*]}"; }
  pass "stale packages purged: ${stale[*]}"
fi

remove() { "${as_root[@]}" dpkg --purge "${packages[@]}" >"$work/purge.log" 2>&1; }
trap remove EXIT
"${as_root[@]}" dpkg -i "${debs[@]}" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
pass "dpkg -i"

# saopt-run on the installed example, against the build tree's saopt-run: the
# same analyses with the same results (all but the analysis times).
examples=/usr/share/doc/saopt/examples
history() {  # history <saopt-run> <dir>: runs three_bar in dir, prints its history without times
  cp -R "$examples/saopt-run/three_bar" "$2"
  (cd "$2" && "$1" --quiet problem.toml) || fail "$1 problem.toml: exit status $?"
  "$1" history "$2/problem.journal.jsonl" | awk -F, -v OFS=, '{ $(NF - 1) = ""; print }'
}
[[ -x /usr/bin/saopt-run ]] || fail "/usr/bin/saopt-run not installed"
history /usr/bin/saopt-run "$work/run-installed" >"$work/installed.csv"
history "$build/tools/saopt-run/saopt-run" "$work/run-tree" >"$work/tree.csv"
cmp -s "$work/installed.csv" "$work/tree.csv" ||
  { diff "$work/tree.csv" "$work/installed.csv" | head; fail "installed saopt-run differs"; }
[[ "$(wc -l <"$work/installed.csv")" -gt 5 ]] || fail "saopt-run ran no optimization"
pass "installed saopt-run: the build tree's run, analysis for analysis"
zcat /usr/share/man/man1/saopt-run.1.gz | grep -q '^\.TH SAOPT-RUN 1' || fail "man page"

# The development package: the installed example built through the system's
# pkg-config, against the installed library.
"$build/examples/saopt_example" >"$work/engine.expected"
# shellcheck disable=SC2046
cc -std=c99 $(pkg-config --cflags saopt) "$examples/three_bar_truss.c" -o "$work/engine_host" \
  $(pkg-config --libs saopt) -lm || fail "C host against libsaopt-dev"
check_run "C host against the installed packages" "$work/engine.expected" "$work/engine_host"

# The Python package under the system's Python, from outside the source tree
# and with no library path given: it must find and load the installed libraries.
(cd "$work" && env -u SAOPT_LIBRARY -u SAOPT_SOLVER_LIBRARY -u PYTHONPATH /usr/bin/python3 - <<'EOF'
import math
import saopt

def truss(a):
    r2, den = math.sqrt(2), math.sqrt(2) * a[0] ** 2 + 2 * a[0] * a[1]
    stresses = [2 * (r2 * a[0] + a[1]) / den, 2 * a[1] / den, 2 / (a[0] + r2 * a[1])]
    return (2 * r2 * a[0] + a[1]) * 100, [2.0 - s for s in stresses]

res = saopt.minimize(lambda a: truss(a)[0], [0.5, 0.5], bounds=[(0.1, 1.0)] * 2,
                     constraints={"type": "ineq", "fun": lambda a: truss(a)[1]},
                     options={"maxdes": 40})
assert saopt.__file__.startswith("/usr/lib/python3/dist-packages/"), saopt.__file__
with open("/proc/self/maps") as maps:
    loaded = {line.split()[-1] for line in maps if "libsaopt" in line}
assert loaded and all(p.startswith("/usr/lib/") for p in loaded), loaded
assert res.success and abs(res.fun - 263.8958) < 0.002 * 263.8958, res
print(f"python3-saopt: weight {res.fun:.4f}, libraries {sorted(loaded)}")
EOF
) || fail "the installed Python package"
pass "python3 -c 'import saopt; saopt.minimize(...)' with the installed libraries"

trap - EXIT
remove || { cat "$work/purge.log"; fail "dpkg --purge"; }
for f in /usr/bin/saopt-run /usr/include/saopt.h /usr/lib/python3/dist-packages/saopt; do
  [[ ! -e $f ]] || fail "$f left after dpkg --purge"
done
[[ -z "$(find /usr/lib -name 'libsaopt*' -print -quit)" ]] || fail "libraries left after dpkg --purge"
pass "dpkg --purge removed everything"
echo "Debian packages: all checks passed"
