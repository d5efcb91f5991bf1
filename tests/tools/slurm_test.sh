#!/usr/bin/env bash
# saopt-run on a real single-node Slurm cluster started for the test:
#  1. the srun example inside an allocation of 4 tasks goes in rounds of 4
#     without --jobs, and gives the analyses of a run with --jobs 4 without
#     Slurm;
#  2. saopt-run stopped inside an allocation ends its job steps: none is left
#     running;
#  3. a batch job stopped by its time limit (SIGTERM through --signal) leaves
#     no false failure, and the resumed run's analyses are those of an
#     uninterrupted run;
#  4. so does a batch job that reaches its time limit without --signal, where
#     the pending srun steps fail to start as the job completes.
# Exit status 77 (with the reason) when this machine cannot run a cluster (no
# Slurm or munge, or not root); a cluster that does not come up is a failure.
#   tests/tools/slurm_test.sh SAOPT_RUN_EXE
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
exe=$(realpath "${1:?usage: $0 SAOPT_RUN_EXE}")
[[ -x $exe ]] || { echo "slurm cluster test: no saopt-run at $exe" >&2; exit 1; }
export PATH=$(dirname "$exe"):$PATH

work=$(mktemp -d "${TMPDIR:-/tmp}/saopt-run-slurm.XXXXXX")
source "$here/slurm_cluster.sh"
finish() {
  cluster_stop
  if ((failures == 0)); then rm -rf "$work"; else echo "slurm cluster test: files kept in $work" >&2; fi
}
failures=0
trap finish EXIT
cluster_start "$work/cluster"
status=$?
# A skip (77) only where this machine lacks what a cluster needs: Slurm, munge
# and root. A cluster that could start here and did not is a failure.
cluster_possible() {
  ((EUID == 0)) || return 1
  local tool
  for tool in munged mungekey slurmctld slurmd srun sbatch salloc sinfo squeue; do
    PATH=$PATH:/usr/sbin command -v "$tool" >/dev/null 2>&1 || return 1
  done
}
if ((status == 77)) && cluster_possible; then
  echo "slurm cluster test: FAILED: no cluster, although Slurm, munge and root are here" >&2
  failures=1
  status=1
fi
((status == 0)) || exit "$status"
echo "slurm cluster test: cluster up (SLURM_CONF=$SLURM_CONF)"

# No allocation or batch job may hold the test longer than this (seconds).
limit=300

fail() {
  echo "slurm cluster test: FAILED: $*" >&2
  failures=$((failures + 1))
}

# The analyses of a journal in the order of their designs: variables,
# responses, status and verdicts, without evaluation numbers and times, and
# without the best design each verdict names (in a round, that follows the
# order in which the round's results came).
analyses() {
  saopt-run history "$1" | awk -F, 'NR > 1 { $1 = ""; $(NF - 4) = ""; $(NF - 1) = ""; print }' OFS=, | sort
}

# 1. The example, through srun, in rounds of four: the allocation's tasks.
cp -r "$root/examples/saopt-run/slurm" "$root/examples/saopt-run/three_bar" "$work/"
(cd "$work/three_bar" && saopt-run --quiet --jobs 4 problem.toml) || fail "the example without Slurm"
(cd "$work/slurm" && timeout "$limit" salloc --quiet -n 4 saopt-run --quiet problem.toml) ||
  fail "the srun example in an allocation (exit status $?)"
header=$(head -n 1 "$work/slurm/problem.journal.jsonl")
[[ $header == *'"parallel":4'* && $header == *'"jobs":4'* ]] ||
  fail "the srun example in an allocation of 4 tasks did not go in rounds of 4: $header"
if [[ "$(analyses "$work/slurm/problem.journal.jsonl")" != "$(analyses "$work/three_bar/problem.journal.jsonl")" ]]; then
  fail "the srun example's analyses differ from those of the run without Slurm"
fi
echo "slurm cluster test: srun example done"

mkdir -p "$work/limit"
cd "$work/limit" || exit 1
# Each analysis takes 4 s until the file "fast" exists.
cat >slow_truss.sh <<'EOF'
#!/bin/sh
dir=$(dirname "$0")
[ -e "$dir/fast" ] || sleep 4
exec "$dir/../three_bar/truss.sh" "$@"
EOF
chmod +x slow_truss.sh
sed -e 's|{dir}/../three_bar/truss.sh|{dir}/slow_truss.sh|' "$root/examples/saopt-run/slurm/problem.toml" >problem.toml
sed -e 's|^command = .*|command = ["{dir}/slow_truss.sh", "{params}", "{results}"]|' problem.toml >ref.toml
touch fast
# Rounds of 2, as the batch jobs below have them (two tasks, steps of one).
saopt-run --quiet --jobs 2 --journal ref.journal.jsonl ref.toml || fail "the uninterrupted reference run"
rm fast
# 2. Stopped inside an allocation while its analyses run as job steps: srun
# gets SIGTERM, which ends the step, and no step outlives saopt-run.
timeout "$limit" salloc --quiet -n 2 bash -c '
  saopt-run --quiet --jobs 2 --journal stop.journal.jsonl problem.toml &
  run=$!
  while ! grep -q "\"eval\":2" stop.journal.jsonl 2>/dev/null; do sleep 0.1; done
  sleep 1
  before=$(squeue -h -s -j "$SLURM_JOB_ID" | wc -l)
  kill -TERM "$run"
  wait "$run"
  echo "$? $before $(squeue -h -s -j "$SLURM_JOB_ID" | wc -l)"' >stop.out 2>&1
read -r status before after < <(tail -n 1 stop.out)
[[ $status == 6 ]] || fail "saopt-run stopped in an allocation ended with status $status, not 6: $(cat stop.out)"
((before > 0)) || fail "no job step was running when saopt-run was stopped: $(cat stop.out)"
[[ $after == 0 ]] || fail "$after job steps outlived saopt-run: $(cat stop.out)"
echo "slurm cluster test: stop in an allocation done ($before steps ended)"

# 3. A batch job that its time limit stops, then resumed.
cp "$root/examples/saopt-run/slurm/job.sh" .
# A one-minute limit, with the warning signal 30 s before it.
timeout "$limit" sbatch --quiet --wait --time=1 --signal=B:TERM@30 --ntasks=2 --output=cut.out job.sh
status=$?
((status == 6)) || fail "the stopped batch job ended with status $status, not 6 (interrupted): $(cat cut.out)"
grep -q "continue with --resume" cut.out || fail "saopt-run did not say how to continue: $(cat cut.out)"
history=$(saopt-run history problem.journal.jsonl)
grep -q ',failed,' <<<"$history" && fail "false failures after the time limit: $(grep ',failed,' <<<"$history")"
grep -q ',interrupted,' <<<"$history" || fail "no analysis was journaled as interrupted"
echo "slurm cluster test: time-limit stop done ($(grep -c ',ok,' <<<"$history") analyses before it)"

touch fast
timeout "$limit" sbatch --quiet --wait --time=5 --ntasks=2 --output=resumed.out job.sh
status=$?
((status == 0)) || fail "the resumed batch job ended with status $status: $(cat resumed.out)"
if [[ "$(analyses problem.journal.jsonl | grep -v ',interrupted,')" != "$(analyses ref.journal.jsonl)" ]]; then
  fail "the resumed run's analyses differ from the uninterrupted run's"
fi
steps=$(squeue -h -s 2>/dev/null | wc -l)
((steps == 0)) || fail "$steps job steps still running: $(squeue -s)"
echo "slurm cluster test: resume done"

# 4. The time limit without --signal: Slurm ends the job steps and refuses
# new ones ("Unable to create step ... already completing") before, if at
# all, it signals saopt-run. Those analyses are interrupted, not failed, the
# run stops with status 6, and the resubmitted job resumes.
mkdir -p "$work/nosignal"
cd "$work/nosignal" || exit 1
# Analyses of 8 s: the run in rounds of two outlasts the one-minute limit.
sed -e 's/sleep 4/sleep 8/' ../limit/slow_truss.sh >slow_truss.sh
chmod +x slow_truss.sh
cp ../limit/problem.toml .
grep -v '^#SBATCH --signal' ../limit/job.sh >job.sh
timeout "$limit" sbatch --quiet --wait --time=1 --ntasks=2 --output=cut.out job.sh
status=$?
((status == 6)) || fail "the batch job at its time limit without --signal ended with status $status, not 6: $(cat cut.out)"
grep -q "continue with --resume" cut.out || fail "saopt-run did not say how to continue after the time limit: $(cat cut.out)"
history=$(saopt-run history problem.journal.jsonl)
grep -q ',failed,' <<<"$history" && fail "false failures at the time limit without --signal: $(grep ',failed,' <<<"$history")"
grep -q '"type":"end"' problem.journal.jsonl && fail "the solve was ended at the time limit without --signal"
echo "slurm cluster test: time limit without --signal done ($(grep -c ',ok,' <<<"$history") analyses before it)"
touch fast
timeout "$limit" sbatch --quiet --wait --time=5 --ntasks=2 --output=resumed.out job.sh
status=$?
((status == 0)) || fail "the job resumed after a time limit without --signal ended with status $status: $(cat resumed.out)"
if [[ "$(analyses problem.journal.jsonl | grep -v ',interrupted,')" != "$(analyses ../limit/ref.journal.jsonl)" ]]; then
  fail "the run resumed after a time limit without --signal differs from the uninterrupted run"
fi
echo "slurm cluster test: resume after a time limit without --signal done"

((failures == 0)) && echo "slurm cluster test: passed"
exit $((failures > 0))
