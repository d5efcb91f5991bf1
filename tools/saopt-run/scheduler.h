// What a batch scheduler did to an analysis that failed: a launcher (srun)
// that could not start its job step or was ended with it, or the allocation
// the run lives in ending. Neither is a verdict on the design.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace saoptrun {

// The line of an analysis's log in which its launcher says that the
// scheduler refused or ended its job step; "" when there is none.
std::string launcher_ended_line(std::string_view log_tail);

// When saopt-run runs inside a Slurm allocation (SLURM_JOB_ID) that is no
// longer running, what squeue says of it ("job 12 is COMPLETING"); "" while
// it runs, outside an allocation, or when squeue cannot tell.
std::string allocation_ending();

// Why the scheduler rather than the design ended the failed analysis whose
// output is in `log`; "" when nothing says so.
std::string scheduler_ended(const std::filesystem::path& log);

}  // namespace saoptrun
