#!/usr/bin/env bash
# Runs one saopt-run example with one command: builds saopt-run natively
# (build/saopt-run), copies the example's folder to
# build/saopt-run/examples/NAME (so that its journal and evaluation
# directories stay out of the sources), optimizes it there and writes the
# run's report page beside its journal (problem.journal.html).
#   examples/saopt-run/run.sh [three_bar|rosen_suzuki] [saopt-run options...]
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
name=${1:-three_bar}
[[ $# -gt 0 ]] && shift
if [[ ! -f "$here/$name/problem.toml" ]]; then
  echo "usage: $0 [three_bar|rosen_suzuki] [saopt-run options...]" >&2
  exit 2
fi

"$root/scripts/install-deps" native
dir=$root/build/saopt-run
generator=()
command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
cmake -S "$root" -B "$dir" "${generator[@]}" -DSAOPT_BUILD_TESTS=OFF -DSAOPT_BUILD_BENCH=OFF \
  -DSAOPT_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$dir" --target saopt-run -j "$(nproc)" >/dev/null

work=$dir/examples/$name
rm -rf "$work"
mkdir -p "$work"
cp -R "$here/$name/." "$work/"
cd "$work"
status=0
"$dir/tools/saopt-run/saopt-run" "$@" problem.toml || status=$?
# The run's report page, beside its journal, whatever the run's end.
if [[ -f problem.journal.jsonl ]]; then
  "$dir/tools/saopt-run/saopt-run" report problem.journal.jsonl || true
fi
exit "$status"
