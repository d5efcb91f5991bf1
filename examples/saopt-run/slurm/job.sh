#!/bin/bash
# Batch script for the example: sbatch job.sh. Submitted again after the
# time limit ended it, it continues the run from its journal.
#SBATCH --job-name=saopt-truss
#SBATCH --ntasks=4
#SBATCH --time=00:30:00
# SIGTERM to saopt-run (B: the batch shell, which exec made saopt-run) 60 s
# before the limit: it stops its job steps with SIGTERM, journals their
# analyses as interrupted and exits with status 6, well before Slurm's own
# SIGTERM and SIGKILL at the limit.
#SBATCH --signal=B:TERM@60
cd "${SLURM_SUBMIT_DIR:-.}"
# No --jobs: inside the allocation the run goes in rounds of as many designs
# as its tasks hold srun steps (here one task each), and a resumed run keeps
# its journal's round size.
if [ -e problem.journal.jsonl ]; then
  exec saopt-run --resume problem.journal.jsonl
else
  exec saopt-run problem.toml
fi
