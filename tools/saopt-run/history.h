// The history of a journal as CSV: one row per evaluation.
#pragma once

#include <ostream>

#include "journal.h"

namespace saoptrun {

// Columns: eval, status (ok, failed, restart, unfinished), the variables and
// the responses by name, seconds, reason. Reals are written in their
// shortest exact form.
void write_history_csv(const JournalContents& journal, std::ostream& out);

}  // namespace saoptrun
