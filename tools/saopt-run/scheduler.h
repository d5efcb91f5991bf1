// What a batch scheduler did to an analysis that failed: a launcher (srun)
// that could not start its job step or was ended with it, or the allocation
// the run lives in ending. Neither is a verdict on the design.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace saoptrun {

// The line of an analysis's log in which its launcher says that the
// scheduler refused or ended its job step; "" when there is none.
std::string launcher_ended_line(std::string_view log_tail);

// The Slurm allocation saopt-run runs in: its job id (SLURM_JOB_ID), ""
// outside one.
std::string allocation_job();

// How many analyses fit side by side when saopt-run runs inside a Slurm
// allocation and `command` (argv, argv[0] resolved) runs each as an srun job
// step: the allocation's tasks (SLURM_NTASKS, else SLURM_NPROCS) divided by
// the tasks each step asks for (srun's -n/--ntasks; 1 when not given), at
// least 1. 0 when not so (no allocation, no task count, another program).
int allocation_jobs(const std::vector<std::string>& command);

// When saopt-run runs inside a Slurm allocation (SLURM_JOB_ID) that is no
// longer running, what squeue says of it ("job 12 is COMPLETING"); "" while
// it runs, outside an allocation, or when squeue cannot tell.
std::string allocation_ending();

// Why the scheduler rather than the design ended the failed analysis whose
// output is in `log`; "" when nothing says so.
std::string scheduler_ended(const std::filesystem::path& log);

}  // namespace saoptrun
