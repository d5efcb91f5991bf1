#!/usr/bin/env bash
# Installs a built tree under a prefix of its own, moves the prefix, and uses
# it with no environment at all: saopt-run, which finds the libraries through
# its relative run path, and the Python package, which finds the libraries of
# its own prefix. Both must load the prefix's libraries and no others.
# Exit status 77 (skipped) when the Python part cannot run here.
#   tests/install/prefix_test.sh BUILD_DIR [PYTHON]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "$1" && pwd)
python=${2:-/usr/bin/python3}
work=$build/tests/install/prefix
rm -rf "$work"
mkdir -p "$work"
# shellcheck source=tests/install/checks.sh
source "$here/checks.sh"

install_moved "$build" "$work"
# A command run as from a login without any of the build's settings.
bare() { env -i PATH=/usr/bin:/bin "$@"; }

# --- saopt-run ---------------------------------------------------------------
tool=$prefix/bin/saopt-run
[[ -x $tool ]] || fail "bin/saopt-run not installed"
shown=$(env -i "$tool" --version) || fail "$tool --version: exit status $?"
[[ $shown == "saopt-run $version" ]] || fail "$tool --version says '$shown'"
libs=$(bare ldd "$tool" | awk '/libsaopt/ { print $1, $3 }')
[[ $(wc -l <<<"$libs") -eq 2 ]] || fail "saopt-run links '$libs', not the two libraries"
while read -r name path; do
  [[ $path == "$prefix"/* ]] || fail "saopt-run finds $name at '$path', outside the prefix"
done <<<"$libs"
pass "saopt-run --version with no environment, libraries from the moved prefix"

examples=$prefix/share/doc/saopt/examples/saopt-run
for e in three_bar rosen_suzuki slurm; do
  [[ -f $examples/$e/problem.toml ]] || fail "example $e not installed"
done
cp -R "$examples/three_bar" "$work/three_bar"
(cd "$work/three_bar" && bare "$tool" --quiet problem.toml) ||
  fail "the installed saopt-run on the installed three_bar example: exit status $?"
grep -q '"type":"end".*"success":true' "$work/three_bar/problem.journal.jsonl" ||
  fail "the three_bar run did not end in success"
pass "the installed saopt-run solves its installed example"

# --- the Python package ------------------------------------------------------
if ! "$python" -c 'import numpy' 2>/dev/null; then
  echo "SKIPPED: the Python package: $python with NumPy is not available"
  exit 77
fi
site=$prefix/lib/python3/dist-packages
[[ -f $site/saopt/__init__.py ]] || fail "the Python package is not installed"
# From its site directory (python -c puts the working directory on sys.path).
(cd "$site" && bare "$python" - "$prefix" "$version") <<'EOF' || fail "the Python package from the prefix"
import importlib.metadata
import sys

import saopt

prefix, version = sys.argv[1], sys.argv[2]
res = saopt.minimize(lambda x: (x[0] - 0.3) ** 2 + (x[1] - 0.6) ** 2, [0.9, 0.1],
                     bounds=[(0.0, 1.0)] * 2,
                     constraints={"type": "ineq", "fun": lambda x: 0.5 - x[0] - x[1]})
with open("/proc/self/maps") as maps:
    loaded = {line.split()[-1] for line in maps if "libsaopt" in line}
assert saopt.__file__.startswith(prefix + "/"), saopt.__file__
assert len(loaded) == 2 and all(p.startswith(prefix + "/") for p in loaded), loaded
assert importlib.metadata.version("saopt") == version, importlib.metadata.version("saopt")
assert res.success and abs(res.x[0] - 0.1) < 1e-2 and abs(res.x[1] - 0.4) < 1e-2, res
print("libraries:", " ".join(sorted(loaded)))
EOF
pass "python3 -c 'import saopt; saopt.minimize(...)' from the prefix with no environment"

if "$python" -m pip --version >/dev/null 2>&1; then
  listed=$(bare "$python" -m pip list --disable-pip-version-check --path "$site" 2>/dev/null)
  grep -Eq "^saopt +$version\$" <<<"$listed" || fail "pip list does not show saopt $version: $listed"
  pass "pip list shows saopt $version"
else
  echo "SKIPPED: pip list: $python has no pip"
  exit 77
fi
echo "install under a prefix: all checks passed"
