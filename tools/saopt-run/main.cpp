// saopt-run: optimizes any analysis program from the command line.
#include <getopt.h>

#include <charconv>
#include <fstream>
#include <iostream>
#include <optional>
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
    "  -j, --jobs N           analyse in rounds of N designs, N at once (default 1; inside a Slurm allocation\n"
    "                         whose analyses are srun steps, as many as its tasks hold; --resume: the journal's)\n"
    "  --report               write the engine's own reports to standard output (default: a log beside the journal)\n"
    "  -q, --quiet            no progress table, status line and summary\n"
    "  --keep-work            keep the temporary evaluation directories\n"
    "  --version, -h, --help\n"
    "An option's value follows it (--jobs 4) or is joined to it (--jobs=4, -j4).\n"
    "\n"
    "exit status: 0 an acceptable design was found; 1 the run ended without an acceptable design;\n"
    "2 bad command line, problem file or journal (nothing analysed); 3 fatal engine error;\n"
    "4 the analysis of the first design failed; 5 the journal diverged on --resume;\n"
    "6 interrupted, an analysis could not start, or the journal could not be written (continue with --resume);\n"
    "130 interrupted by SIGINT (Ctrl-C; continue with --resume)\n"
    "\n"
    "The problem file, the journal and the file formats are described in saopt-run's README\n"
    "(tools/saopt-run/README.md in the source tree) and in the manual page saopt-run(1).\n";

// A usage error: one line saying what is wrong, and where the usage is.
int usage_error(const std::string& message) {
  std::cerr << "saopt-run: " << message << " (see saopt-run --help)\n";
  return saoptrun::kExitBadInput;
}

// getopt_long's verdict on the option it just read, as a usage error. The
// option strings start with ':' so that a missing value ('\:') is told from
// an unknown option ('?'); an unknown or misused long option is the argument
// before optind, an unknown short one is optopt.
int option_error(int c, char** argv, const option* longs) {
  const std::string_view arg = argv[optind - 1];
  const bool is_long = arg.starts_with("--");
  const std::string_view name = is_long ? arg.substr(2, arg.find('=') - 2) : std::string_view();
  const std::string short_name = "-" + std::string(1, static_cast<char>(optopt));
  if (c == ':') return usage_error((is_long ? "--" + std::string(name) : short_name) + " needs a value");
  if (is_long && arg.find('=') != std::string_view::npos) {
    for (const option* o = longs; o->name != nullptr; ++o) {
      if (std::string_view(o->name).starts_with(name) && o->has_arg == no_argument) {
        return usage_error("--" + std::string(o->name) + " takes no value");
      }
    }
  }
  if (is_long && optopt == 0) return usage_error("unknown option --" + std::string(name));
  return usage_error("unknown option " + short_name);
}

// Options are read from argv[first] on (after a subcommand's name).
void restart_options(int first) {
  optind = first;
  opterr = 0;
}

// JOURNAL [-o FILE] of the history and report commands; an exit status when
// there is nothing more to do (a usage error, or --help).
std::optional<int> journal_and_output(int argc, char** argv, std::string& journal, std::string& output) {
  static const option longs[] = {{"output", required_argument, nullptr, 'o'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  const std::string command = argv[1];
  restart_options(2);
  for (int c; (c = getopt_long(argc, argv, ":o:h", longs, nullptr)) != -1;) {
    switch (c) {
      case 'o': output = optarg; break;
      case 'h': std::cout << kUsage; return 0;
      default: return option_error(c, argv, longs);
    }
  }
  if (optind >= argc) return usage_error(command + " needs a journal");
  if (optind + 1 < argc) return usage_error(command + " takes one journal, not also " + std::string(argv[optind + 1]));
  journal = argv[optind];
  return std::nullopt;
}

int report(int argc, char** argv) {
  std::string journal, output;
  if (const auto done = journal_and_output(argc, argv, journal, output)) return *done;
  return saoptrun::report_command(journal, output);
}

int history(int argc, char** argv) {
  std::string journal, output;
  if (const auto done = journal_and_output(argc, argv, journal, output)) return *done;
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

int check(int argc, char** argv) {
  static const option longs[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
  restart_options(2);
  for (int c; (c = getopt_long(argc, argv, ":h", longs, nullptr)) != -1;) {
    if (c != 'h') return option_error(c, argv, longs);
    std::cout << kUsage;
    return 0;
  }
  if (optind >= argc) return usage_error("check needs a problem file");
  if (optind + 1 < argc) return usage_error("check takes one problem file, not also " + std::string(argv[optind + 1]));
  try {
    const auto p = saoptrun::load_problem(argv[optind]);
    if (const std::string w = saoptrun::command_warning(p); !w.empty()) {
      std::cerr << "saopt-run: warning: " << p.path.string() << ": " << w << '\n';
    }
    std::cout << p.path.string() << ": " << p.ndv() << " variables, " << p.responses.size() << " responses; ok\n";
    return 0;
  } catch (const saoptrun::ProblemError& e) {
    std::cerr << "saopt-run: " << e.what() << '\n';
    return saoptrun::kExitBadInput;
  }
}

std::optional<int> whole_number(std::string_view s) {
  int v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

int run(int argc, char** argv) {
  enum : int { kJournal = 256, kResume, kRestartFrom, kReport, kKeepWork, kVersion };
  static const option longs[] = {{"journal", required_argument, nullptr, kJournal},
                                 {"resume", required_argument, nullptr, kResume},
                                 {"restart-from", required_argument, nullptr, kRestartFrom},
                                 {"jobs", required_argument, nullptr, 'j'},
                                 {"report", no_argument, nullptr, kReport},
                                 {"quiet", no_argument, nullptr, 'q'},
                                 {"keep-work", no_argument, nullptr, kKeepWork},
                                 {"version", no_argument, nullptr, kVersion},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  saoptrun::RunOptions o;
  restart_options(1);
  for (int c; (c = getopt_long(argc, argv, ":j:qh", longs, nullptr)) != -1;) {
    switch (c) {
      case 'h': std::cout << kUsage; return 0;
      case kVersion: std::cout << "saopt-run " << SAOPT_RUN_VERSION << '\n'; return 0;
      case kJournal: o.journal = optarg; break;
      case kResume: o.resume = optarg; break;
      case kRestartFrom: o.restart_from = optarg; break;
      case 'j': {
        const std::optional<int> jobs = whole_number(optarg);
        if (!jobs || *jobs < 1 || *jobs > 1024) return usage_error("--jobs needs a whole number from 1 to 1024");
        o.jobs = *jobs;
        break;
      }
      case kReport: o.report = true; break;
      case 'q': o.quiet = true; break;
      case kKeepWork: o.keep_work = true; break;
      default: return option_error(c, argv, longs);
    }
  }
  if (optind < argc) o.problem = argv[optind];
  if (optind + 1 < argc) return usage_error("more than one problem file (" + std::string(argv[optind + 1]) + ")");
  if (o.resume && o.restart_from) return usage_error("--resume and --restart-from exclude each other");
  if (o.resume && !o.journal.empty()) return usage_error("--resume appends to its own journal; --journal is not used");
  if (!o.resume && o.problem.empty()) return usage_error("no problem file");
  return saoptrun::run_command(o);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc >= 2 ? argv[1] : "";
  if (command == "history") return history(argc, argv);
  if (command == "report") return report(argc, argv);
  if (command == "check") return check(argc, argv);
  return run(argc, argv);
}
