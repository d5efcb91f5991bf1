#!/usr/bin/env bash
# A single-node Slurm cluster on this machine, for saopt-run's cluster test:
# munged, slurmctld and slurmd on localhost, their configuration, keys, state
# and logs in one temporary directory. Sourced; the caller runs
#   cluster_start DIR   (0: up; 77: cannot be started here, with the reason on stderr)
#   cluster_stop        (ends the three daemons by their process ids)
# and then uses SLURM_CONF, which cluster_start exports.

cluster_pids=()

cluster_skip() {
  echo "slurm cluster test: SKIPPED: $*" >&2
  return 77
}

cluster_start() {
  local dir=$1
  for tool in munged mungekey slurmctld slurmd srun sbatch salloc sinfo squeue; do
    command -v "$tool" >/dev/null 2>&1 || PATH=$PATH:/usr/sbin command -v "$tool" >/dev/null 2>&1 ||
      { cluster_skip "$tool not found (Debian's slurm-wlm and munge)"; return 77; }
  done
  export PATH=$PATH:/usr/sbin
  # slurmd starts job steps as the submitting user, which takes root here.
  ((EUID == 0)) || { cluster_skip "slurmd needs root to start job steps"; return 77; }
  mkdir -p "$dir"/{munge,state,spool,log}
  chmod 700 "$dir/munge"
  mungekey --create --keyfile="$dir/munge/munge.key" >/dev/null 2>&1 ||
    dd if=/dev/urandom of="$dir/munge/munge.key" bs=1024 count=1 status=none
  chmod 600 "$dir/munge/munge.key"
  local sock=$dir/munge/munge.socket
  munged --foreground --force --key-file="$dir/munge/munge.key" --socket="$sock" \
    --pid-file="$dir/munge/munged.pid" --log-file="$dir/log/munged.log" \
    --seed-file="$dir/munge/munge.seed" </dev/null >/dev/null 2>&1 &
  cluster_pids+=($!)

  # Ports from the process id, so that two test runs on one machine do not meet.
  local base=$((20000 + ($$ % 2000) * 4)) host cpus mem
  host=$(hostname -s)
  # At least four CPUs whatever the machine has (slurmd takes the configured
  # count), so that the tests' four-task allocations never wait forever on a
  # smaller machine.
  cpus=$(nproc)
  ((cpus >= 4)) || cpus=4
  mem=$(awk '/MemTotal/ { print int($2 / 1024 / 2) }' /proc/meminfo)
  cat >"$dir/slurm.conf" <<EOF
ClusterName=saoptrun
SlurmctldHost=$host
SlurmctldPort=$base
SlurmdPort=$((base + 1))
SrunPortRange=$((base + 2))-$((base + 3 + 60))
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$sock
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SlurmdParameters=config_overrides
MpiDefault=none
ReturnToService=2
SlurmdTimeout=30
InactiveLimit=0
KillWait=5
MinJobAge=300
NodeName=$host CPUs=$cpus RealMemory=$mem State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
  export SLURM_CONF=$dir/slurm.conf
  local i
  for ((i = 0; i < 50; ++i)); do [[ -S $sock ]] && break; sleep 0.1; done
  [[ -S $sock ]] || { cluster_skip "munged did not start (see $dir/log/munged.log)"; return 77; }
  slurmctld -D -i -f "$SLURM_CONF" </dev/null >"$dir/log/slurmctld.out" 2>&1 &
  cluster_pids+=($!)
  slurmd -D -f "$SLURM_CONF" </dev/null >"$dir/log/slurmd.out" 2>&1 &
  cluster_pids+=($!)
  for ((i = 0; i < 300; ++i)); do
    if [[ "$(sinfo -h -N -o %t 2>/dev/null)" == idle* ]]; then return 0; fi
    sleep 0.1
  done
  cluster_skip "the node did not become idle within 30 s (logs in $dir/log)"
  return 77
}

cluster_stop() {
  local pid
  # slurmd and slurmctld first, munged last: the daemons talk through it.
  for ((i = ${#cluster_pids[@]} - 1; i >= 0; --i)); do
    pid=${cluster_pids[i]}
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  cluster_pids=()
}
