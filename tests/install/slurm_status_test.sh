#!/usr/bin/env bash
# The exit status of the Slurm cluster test when its cluster does not start,
# with a stand-in for tests/tools/slurm_cluster.sh that fails as a real one
# can ("munged did not start") and stand-ins for the Slurm and munge programs:
# as root that is a failure (1), never a skip; where the test cannot run a
# cluster (not root) it is a skip (77). Needs root (to be both); 77 otherwise.
#   tests/install/slurm_status_test.sh
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
((EUID == 0)) || { echo "SKIPPED: needs root, to run the test as root and as another user"; exit 77; }
command -v setpriv >/dev/null || { echo "SKIPPED: no setpriv (util-linux)"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/saopt-slurm-status.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir -p "$work/tests/tools" "$work/bin"
cp "$root/tests/tools/slurm_test.sh" "$work/tests/tools/"
cat >"$work/tests/tools/slurm_cluster.sh" <<'EOF'
cluster_start() {
  echo "slurm cluster test: SKIPPED: munged did not start" >&2
  return 77
}
cluster_stop() { :; }
EOF
for tool in munged mungekey slurmctld slurmd srun sbatch salloc sinfo squeue; do
  printf '#!/bin/sh\nexit 1\n' >"$work/bin/$tool"
  chmod 755 "$work/bin/$tool"
done
chmod -R a+rX "$work"
mkdir -m 1777 "$work/tmp"  # the test's own work directory, for either user

failures=0
# check <label> <expected status> <command prefix...>
check() {
  local label=$1 want=$2 status
  shift 2
  "$@" env PATH="$work/bin:$PATH" TMPDIR="$work/tmp" "$work/tests/tools/slurm_test.sh" /bin/true \
    >"$work/out" 2>&1
  status=$?
  if ((status != want)); then
    echo "FAIL: $label: exit status $status, expected $want" >&2
    cat "$work/out" >&2
    failures=$((failures + 1))
  fi
}
check "as root, the cluster not started" 1
grep -q "FAILED: no cluster" "$work/out" || { echo "FAIL: no failure message" >&2; failures=$((failures + 1)); }
check "as another user" 77 setpriv --reuid=65534 --regid=65534 --clear-groups
if ! grep -q "SKIPPED: munged did not start" "$work/out" || grep -qv SKIPPED "$work/out"; then
  echo "FAIL: as another user, not only the reason of the skip:" >&2
  cat "$work/out" >&2
  failures=$((failures + 1))
fi

((failures == 0)) && echo "slurm test status: all checks passed"
exit $((failures > 0))
