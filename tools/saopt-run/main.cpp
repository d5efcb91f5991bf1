// saopt-run: optimizes any analysis program from the command line.
#include <charconv>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "history.h"
#include "problem.h"
#include "report_page.h"
#include "run.h"

namespace {

constexpr const char* kUsage =
    "usage: saopt-run [options] PROBLEM.toml\n"
    "       saopt-run --resume JOURNAL [options] [PROBLEM.toml]\n"
    "       saopt-run check PROBLEM.toml\n"
    "       saopt-run history JOURNAL [-o FILE.csv]\n"
    "       saopt-run report JOURNAL [-o FILE.html]\n"
    "\n"
    "options:\n"
    "  --journal FILE         journal to write (default: PROBLEM's stem + .journal.jsonl beside it)\n"
    "  --resume JOURNAL       continue the run recorded in JOURNAL, appending to it\n"
    "  --restart-from JOURNAL start a new run from the designs analysed in JOURNAL\n"
    "  --jobs N               analyse up to N designs at once when the solver can hand them out (default 1)\n"
    "  --report               write the engine's own reports to standard output (default: a log beside the journal)\n"
    "  --quiet, -q            no progress table, status line and summary\n"
    "  --keep-work            keep the temporary evaluation directories\n"
    "  --version, --help\n"
    "\n"
    "exit status: 0 a feasible design was found; 1 the run ended without a feasible design;\n"
    "2 bad command line, problem file or journal (nothing analysed); 3 fatal engine error;\n"
    "4 the analysis of the first design failed; 5 the journal diverged on --resume;\n"
    "6 interrupted, an analysis could not start, or the journal could not be written (continue with --resume)\n"
    "\n"
    "The problem file, the journal and the file formats are described in saopt-run's README\n"
    "(tools/saopt-run/README.md in the source tree) and in the manual page saopt-run(1).\n";

int usage_error(const std::string& message) {
  std::cerr << "saopt-run: " << message << "\n" << kUsage;
  return saoptrun::kExitBadInput;
}

// JOURNAL [-o FILE] of the history and report commands; false after a usage error.
bool journal_and_output(int argc, char** argv, std::string& journal, std::string& output, int& status) {
  for (int i = 2; i < argc; ++i) {
    const std::string_view a = argv[i];
    if ((a == "-o" || a == "--output") && i + 1 < argc) output = argv[++i];
    else if (journal.empty() && !a.starts_with("-")) journal = a;
    else return status = usage_error("unexpected argument " + std::string(a)), false;
  }
  if (journal.empty()) return status = usage_error(std::string(argv[1]) + " needs a journal"), false;
  return true;
}

int report(int argc, char** argv) {
  std::string journal, output;
  int status = 0;
  if (!journal_and_output(argc, argv, journal, output, status)) return status;
  return saoptrun::report_command(journal, output);
}

int history(int argc, char** argv) {
  std::string journal, output;
  int status = 0;
  if (!journal_and_output(argc, argv, journal, output, status)) return status;
  try {
    const auto j = saoptrun::read_journal(journal);
    if (output.empty()) {
      saoptrun::write_history_csv(j, std::cout);
    } else {
      std::ofstream out(output);
      saoptrun::write_history_csv(j, out);
      if (!out) {
        std::cerr << "saopt-run: cannot write " << output << '\n';
        return saoptrun::kExitBadInput;
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "saopt-run: " << e.what() << '\n';
    return saoptrun::kExitBadInput;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "history") return history(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "report") return report(argc, argv);
  if (argc == 3 && std::string_view(argv[1]) == "check") {
    try {
      const auto p = saoptrun::load_problem(argv[2]);
      if (const std::string w = saoptrun::command_warning(p); !w.empty()) {
        std::cerr << "saopt-run: warning: " << p.path.string() << ": " << w << '\n';
      }
      std::cout << p.path.string() << ": " << p.ndv() << " variables, " << p.responses.size()
                << " responses; ok\n";
      return 0;
    } catch (const saoptrun::ProblemError& e) {
      std::cerr << "saopt-run: " << e.what() << '\n';
      return saoptrun::kExitBadInput;
    }
  }
  saoptrun::RunOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--version") {
      std::cout << "saopt-run " << SAOPT_RUN_VERSION << '\n';
      return 0;
    } else if (a == "--journal" || a == "--resume" || a == "--restart-from" || a == "--jobs") {
      if (i + 1 >= argc) return usage_error(std::string(a) + " needs a value");
      const char* v = argv[++i];
      if (a == "--journal") o.journal = v;
      else if (a == "--resume") o.resume = v;
      else if (a == "--restart-from") o.restart_from = v;
      else {
        const std::string_view s = v;
        auto r = std::from_chars(s.data(), s.data() + s.size(), o.jobs);
        if (r.ec != std::errc() || r.ptr != s.data() + s.size() || o.jobs < 1 || o.jobs > 1024) {
          return usage_error("--jobs needs a whole number from 1 to 1024");
        }
      }
    } else if (a == "--report") {
      o.report = true;
    } else if (a == "--quiet" || a == "-q") {
      o.quiet = true;
    } else if (a == "--keep-work") {
      o.keep_work = true;
    } else if (a.starts_with("-")) {
      return usage_error("unknown option " + std::string(a));
    } else if (o.problem.empty()) {
      o.problem = a;
    } else {
      return usage_error("more than one problem file");
    }
  }
  if (o.resume && o.restart_from) return usage_error("--resume and --restart-from exclude each other");
  if (o.resume && !o.journal.empty()) return usage_error("--resume appends to its own journal; --journal is not used");
  if (!o.resume && o.problem.empty()) return usage_error("no problem file");
  return saoptrun::run_command(o);
}
