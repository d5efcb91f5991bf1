// The report of a run: one self-contained HTML page drawn from its journal
// (the problem, the outcome, the convergence, the violations, the variables'
// traces, the best design and the engine's reports), with inline SVG only, so
// that it needs nothing from the network to be viewed.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

#include "journal.h"

namespace saoptrun {

// Writes the page of journal `j`. `engine_reports` is the engine's own report
// text (the log beside the journal), "" when there is none.
void write_report_page(const JournalContents& j, const std::string& engine_reports, std::ostream& out);

// `saopt-run report JOURNAL [-o FILE.html]`: writes the page of the journal
// to FILE.html (default: the journal's name with .html, beside it). Returns
// the exit status.
int report_command(const std::filesystem::path& journal, const std::filesystem::path& output);

}  // namespace saoptrun
