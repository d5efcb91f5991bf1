// Problem files: every kind of bad input is refused with one message naming
// the file, the line and the key; a good file maps onto the engine's sizes.
#include "problem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "sha256.h"

namespace saoptrun {
namespace {
namespace fs = std::filesystem;

// A valid problem; each bad case replaces one piece of it.
std::string problem_text(const std::string& run, const std::string& variables, const std::string& responses,
                         const std::string& analysis) {
  return "[run]\n" + run + "\n" + variables + "\n" + responses + "\n[analysis]\n" + analysis + "\n";
}

const std::string kRun = "maxdes = 20";  // line 2
const std::string kVars =
    "[[variable]]\nname = \"a\"\ninitial = 1.0\nlower = 0.0\nupper = 2.0";  // lines 3-7
const std::string kResps =
    "[[response]]\nname = \"f\"\nkind = \"objective\"";  // lines 8-10
const std::string kAnalysis = "command = [\"/bin/sh\", \"{params}\"]";  // line 12

struct BadCase {
  const char* what;
  std::string text;
  std::string message;  // after "bad.toml:"
};

class ToolProblemFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("saopt-run-problem-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ToolProblemFile, BadInputNamesFileLineAndKey) {
  const std::vector<BadCase> cases = {
      {"syntax", problem_text("maxdes = = 3", kVars, kResps, kAnalysis), "2: "},
      {"missing run table", kVars + "\n" + kResps + "\n[analysis]\n" + kAnalysis + "\n", "1: run: missing"},
      {"missing maxdes", problem_text("maxviol = 0.01", kVars, kResps, kAnalysis), "1: run.maxdes: missing"},
      {"unknown run key", problem_text("maxdes = 20\nmaxiter = 3", kVars, kResps, kAnalysis),
       "3: run.maxiter: unknown key"},
      {"unknown variable key",
       problem_text(kRun, kVars + "\nstep = 0.1", kResps, kAnalysis), "8: variable[1].step: unknown key"},
      {"unknown top-level table", problem_text(kRun, kVars, kResps, kAnalysis) + "[solver]\nx = 1\n",
       "13: solver: unknown key"},
      {"missing variable name",
       problem_text(kRun, "[[variable]]\ninitial = 1.0\nlower = 0.0\nupper = 2.0", kResps, kAnalysis),
       "3: variable[1].name: missing"},
      {"missing upper bound",
       problem_text(kRun, "[[variable]]\nname = \"a\"\ninitial = 1.0\nlower = 0.0", kResps, kAnalysis),
       "3: variable[1].upper: missing"},
      {"lower bound above upper",
       problem_text(kRun, "[[variable]]\nname = \"a\"\ninitial = 1.0\nlower = 3.0\nupper = 2.0", kResps,
                    kAnalysis),
       "6: variable[1].lower: the lower bound must be below the upper bound"},
      {"initial value outside bounds",
       problem_text(kRun, "[[variable]]\nname = \"a\"\ninitial = 2.5\nlower = 0.0\nupper = 2.0", kResps,
                    kAnalysis),
       "5: variable[1].initial: the initial value lies outside the bounds"},
      {"not a number",
       problem_text(kRun, "[[variable]]\nname = \"a\"\ninitial = \"one\"\nlower = 0.0\nupper = 2.0", kResps,
                    kAnalysis),
       "5: variable[1].initial: expected a number"},
      {"variable named twice", problem_text(kRun, kVars + "\n" + kVars, kResps, kAnalysis),
       "9: variable[2].name: \"a\" is named twice"},
      {"response named like a variable",
       problem_text(kRun, kVars, kResps + "\n[[response]]\nname = \"a\"\nkind = \"upper\"\nbound = 1.0", kAnalysis),
       "12: response[2].name: \"a\" is named twice"},
      {"response named twice",
       problem_text(kRun, kVars, kResps + "\n[[response]]\nname = \"f\"\nkind = \"upper\"\nbound = 1.0", kAnalysis),
       "12: response[2].name: \"f\" is named twice"},
      {"blank in a name",
       problem_text(kRun, "[[variable]]\nname = \"a b\"\ninitial = 1.0\nlower = 0.0\nupper = 2.0", kResps,
                    kAnalysis),
       "4: variable[1].name: a name has no blanks, quotes or commas"},
      {"constraint without bound",
       problem_text(kRun, kVars, kResps + "\n[[response]]\nname = \"g\"\nkind = \"upper\"", kAnalysis),
       "11: response[2].bound: missing"},
      {"bound on the objective",
       problem_text(kRun, kVars, kResps + "\nbound = 2.0", kAnalysis),
       "11: response[1].bound: not used by a response of kind \"objective\""},
      {"unknown response kind",
       problem_text(kRun, kVars, "[[response]]\nname = \"f\"\nkind = \"minimum\"", kAnalysis),
       "10: response[1].kind: expected \"objective\", \"upper\", \"lower\" or \"target\", not \"minimum\""},
      {"two objectives",
       problem_text(kRun, kVars, kResps + "\n[[response]]\nname = \"h\"\nkind = \"objective\"", kAnalysis),
       "13: response[2].kind: only one response can be the objective"},
      {"no objective",
       problem_text(kRun, kVars, "[[response]]\nname = \"g\"\nkind = \"lower\"\nbound = 1.0", kAnalysis),
       "8: response: no response of kind \"objective\""},
      {"objective in an identification run",
       problem_text(kRun, kVars, kResps + "\n[[response]]\nname = \"y\"\nkind = \"target\"\ntarget = 1.0", kAnalysis),
       "13: response: an identification run (responses of kind \"target\") has no response of kind \"objective\""},
      {"maxdes too small", problem_text("maxdes = 2", kVars, kResps, kAnalysis),
       "2: run.maxdes: must be at least 3 (the initial design, one step in each of the 1 variables, and one "
       "approximate optimum)"},
      {"maxdes not whole", problem_text("maxdes = 20.5", kVars, kResps, kAnalysis),
       "2: run.maxdes: expected a positive whole number of designs"},
      {"negative tolerance", problem_text("maxdes = 20\nrelconv = -1e-3", kVars, kResps, kAnalysis),
       "3: run.relconv: must not be negative"},
      {"unknown sense", problem_text("maxdes = 20\nsense = \"up\"", kVars, kResps, kAnalysis),
       "3: run.sense: expected \"minimize\" or \"maximize\", not \"up\""},
      {"missing command", problem_text(kRun, kVars, kResps, "timeout = 5"), "11: analysis.command: missing"},
      {"program not found", problem_text(kRun, kVars, kResps, "command = [\"./no-such-solver\"]"),
       "12: analysis.command: program \"./no-such-solver\" not found or not executable"},
      {"unknown placeholder", problem_text(kRun, kVars, kResps, "command = [\"/bin/sh\", \"{input}\"]"),
       "12: analysis.command: unknown placeholder in '{input}' (known: {params}, {results}, {eval}, {dir})"},
      {"work directory without {eval}",
       problem_text(kRun, kVars, kResps, kAnalysis + "\nwork_directory = \"runs\""),
       "13: analysis.work_directory: must hold {eval}, so that evaluations do not share a directory"},
      {"missing file to copy", problem_text(kRun, kVars, kResps, kAnalysis + "\ncopy = [\"mesh.inp\"]"),
       "13: analysis.copy: \"mesh.inp\" does not exist"},
      {"zero timeout", problem_text(kRun, kVars, kResps, kAnalysis + "\ntimeout = 0"),
       "13: analysis.timeout: expected a positive number of seconds"},
      {"unknown parameters format",
       problem_text(kRun, kVars, kResps, kAnalysis + "\nparameters_format = \"xml\""),
       "13: analysis.parameters_format: expected \"dakota\", \"dakota-json\" or \"json\", not \"xml\""},
      {"unterminated string", problem_text("maxdes = 20\nsense = \"minimize", kVars, kResps, kAnalysis),
       "3:9: unterminated string: the quote at column 9 is not closed on its line"},
      {"unterminated literal string after a closed one",
       problem_text(kRun, kVars, kResps, "command = ['/bin/sh', '{params}]"),
       "12:23: unterminated string: the quote at column 23 is not closed on its line"},
      {"unterminated multi-line string", problem_text(kRun, kVars, kResps, kAnalysis) + "x = \"\"\"open\n",
       "13:5: unterminated string: the multi-line string opened at column 5 is not closed before the end of the file"},
      {"{dir} with another placeholder in the program",
       problem_text(kRun, kVars, kResps, "command = [\"{dir}/run.{eval}\"]"),
       "12: analysis.command: the program's name can hold {dir}, but no other placeholder"},
      {"unknown calling form", problem_text(kRun, kVars, kResps, kAnalysis + "\ncalling_form = \"fork\""),
       "13: analysis.calling_form: expected \"placeholders\" or \"dakota\", not \"fork\""},
      {"check_labels not a boolean", problem_text(kRun, kVars, kResps, kAnalysis + "\ncheck_labels = \"yes\""),
       "13: analysis.check_labels: expected true or false"},
      {"max_analyses not whole", problem_text("maxdes = 20\nmax_analyses = 1.5", kVars, kResps, kAnalysis),
       "3: run.max_analyses: expected a positive whole number"},
      {"max_failures zero", problem_text("maxdes = 20\nmax_failures = 0", kVars, kResps, kAnalysis),
       "3: run.max_failures: expected a positive whole number"},
      {"continuation not a boolean", problem_text("maxdes = 20\ncontinuation = 1", kVars, kResps, kAnalysis),
       "3: run.continuation: expected true or false"},
      {"scale of the objective", problem_text(kRun, kVars, kResps + "\nscale = 2.0", kAnalysis),
       "11: response[1].scale: only a constraint (\"upper\" or \"lower\") has a scale"},
      {"negative scale",
       problem_text(kRun, kVars, kResps + "\n[[response]]\nname = \"g\"\nkind = \"upper\"\nbound = 0.0\nscale = -1.0",
                    kAnalysis),
       "15: response[2].scale: expected a positive number"},
      {"environment value not a string",
       problem_text(kRun, kVars, kResps, kAnalysis + "\nenvironment = { OMP_NUM_THREADS = 1 }"),
       "13: analysis.environment.OMP_NUM_THREADS: expected a string"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = dir_ / "bad.toml";
    try {
      (void)parse_problem(c.text, file);
      ADD_FAILURE() << "accepted";
    } catch (const ProblemError& e) {
      const std::string expected = file.string() + ":" + c.message;
      if (c.message.back() == ' ') {
        EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected);  // the parser's own wording
      } else {
        EXPECT_EQ(e.what(), expected);
      }
    }
  }
}

TEST_F(ToolProblemFile, UnreadableFileIsNamed) {
  try {
    (void)load_problem(dir_ / "absent.toml");
    ADD_FAILURE() << "accepted";
  } catch (const ProblemError& e) {
    EXPECT_EQ(e.what(), (dir_ / "absent.toml").string() + ": cannot be read");
  }
}

TEST_F(ToolProblemFile, DirectoryIsNamedAsSuch) {
  try {
    (void)load_problem(dir_);
    ADD_FAILURE() << "accepted";
  } catch (const ProblemError& e) {
    EXPECT_EQ(e.what(), dir_.string() + ": is a directory, not a problem file");
  }
}

// Programs beside the problem file: {dir} is expanded before the lookup, and
// a script whose interpreter is missing is named as such.
TEST_F(ToolProblemFile, ProgramLookupExpandsDirAndNamesAMissingInterpreter) {
  const auto script = [&](const std::string& name, const std::string& first_line) {
    std::ofstream(dir_ / name) << first_line << "\necho\n";
    fs::permissions(dir_ / name, fs::perms::owner_all);
  };
  script("run.sh", "#!/bin/sh");
  script("old.py", "#!/usr/bin/no-such-python3 -u");
  const Problem p = parse_problem(problem_text(kRun, kVars, kResps, "command = [\"{dir}/run.sh\", \"{params}\"]"),
                                  dir_ / "p.toml");
  EXPECT_EQ(p.analysis.command[0], (dir_ / "run.sh").string());
  try {
    (void)parse_problem(problem_text(kRun, kVars, kResps, "command = [\"./old.py\"]"), dir_ / "p.toml");
    ADD_FAILURE() << "accepted";
  } catch (const ProblemError& e) {
    EXPECT_EQ(e.what(), (dir_ / "p.toml").string() +
                            ":12: analysis.command: the script \"./old.py\" names the interpreter "
                            "\"/usr/bin/no-such-python3\" in its first line, which is not found or not executable");
  }
}

// A command that passes neither file and whose program never mentions the
// variables is what a command copied from a Dakota input looks like.
TEST_F(ToolProblemFile, CommandThatCannotFindItsFilesIsWarnedAbout) {
  std::ofstream(dir_ / "driver.py") << "import os\nopen(os.environ['DAKOTA_PARAMETERS_FILE'])\n";
  std::ofstream(dir_ / "plain.py") << "import sys\nopen(sys.argv[1])\n";
  struct Row {
    std::string analysis;
    bool warned;
  };
  const Row rows[] = {
      {"command = [\"/bin/sh\", \"{params}\"]", false},
      {"command = [\"/bin/sh\", \"x\", \"{results}\"]", false},
      {"command = [\"/bin/sh\", \"plain.py\"]", true},
      {"command = [\"/bin/sh\", \"plain.py\"]\ncalling_form = \"dakota\"", false},
      {"command = [\"/bin/sh\", \"driver.py\"]", false},
  };
  for (const Row& r : rows) {
    const Problem p = parse_problem(problem_text(kRun, kVars, kResps, r.analysis), dir_ / "p.toml");
    const std::string w = command_warning(p);
    EXPECT_EQ(!w.empty(), r.warned) << r.analysis;
    if (r.warned) {
      EXPECT_NE(w.find("calling_form = \"dakota\""), std::string::npos) << w;
    }
  }
}

TEST_F(ToolProblemFile, GoodFileMapsResponsesOntoTheEngineOrder) {
  std::ofstream(dir_ / "mesh.inp") << "mesh\n";
  const std::string text =
      "[run]\nmaxdes = 30\nmaxviol = 0.01\nrelconv = 0.001\nabsconv = 0.002\ninitstep = 0.2\nsense = \"maximize\"\n"
      "max_analyses = 90\nmax_failures = 4\ncontinuation = false\n" +
      kVars + "\n[[variable]]\nname = \"b\"\ninitial = -1\nlower = -2\nupper = 0\n" +
      "[[response]]\nname = \"f\"\nkind = \"objective\"\n"
      "[[response]]\nname = \"g\"\nkind = \"upper\"\nbound = 5.0\n"
      "[[response]]\nname = \"h\"\nkind = \"lower\"\nbound = 0.0\nscale = 250.0\n"
      "[analysis]\ncommand = [\"sh\", \"-c\", \"{{x}}\", \"{params}\"]\nwork_directory = \"runs/{eval}\"\n"
      "copy = [\"mesh.inp\"]\ntimeout = 2.5\nresults_format = \"json\"\nenvironment = { K = \"v\" }\n"
      "parameters_format = \"dakota-json\"\ncheck_labels = true\ncalling_form = \"dakota\"\n";
  const Problem p = parse_problem(text, dir_ / "good.toml");
  EXPECT_EQ(p.maxdes, 30);
  EXPECT_EQ(p.maxviol, 0.01);
  EXPECT_EQ(p.relconv, 0.001);
  EXPECT_EQ(p.absconv, 0.002);
  EXPECT_EQ(p.initstep, 0.2);
  EXPECT_TRUE(p.maximize);
  ASSERT_EQ(p.ndv(), 2);
  EXPECT_EQ(p.variables[1].initial, -1.0);  // integers read as reals
  EXPECT_EQ(p.ncon(), 2);
  EXPECT_EQ(p.nsys(), 0);
  // Constraints first, in file order, then the objective.
  EXPECT_EQ(p.engine_index(0), 2);
  EXPECT_EQ(p.engine_index(1), 0);
  EXPECT_EQ(p.engine_index(2), 1);
  EXPECT_EQ(p.responses[2].kind, ResponseKind::Lower);
  EXPECT_EQ(p.responses[2].value, 0.0);
  EXPECT_EQ(p.responses[2].scale, 250.0);
  EXPECT_EQ(p.responses[1].scale, 0.0);  // the solver's choice
  EXPECT_EQ(p.max_analyses, 90);
  EXPECT_EQ(p.max_failures, 4);
  EXPECT_FALSE(p.continuation);
  EXPECT_EQ(p.analysis.params_format, ParamsFormat::DakotaJson);
  EXPECT_TRUE(p.analysis.check_labels);
  EXPECT_EQ(p.analysis.calling_form, CallingForm::Dakota);
  EXPECT_EQ(fs::path(p.analysis.command[0]).filename(), "sh");  // found on PATH
  EXPECT_TRUE(fs::path(p.analysis.command[0]).is_absolute());
  EXPECT_EQ(p.analysis.copy.at(0), dir_ / "mesh.inp");
  EXPECT_EQ(p.analysis.timeout, 2.5);
  EXPECT_EQ(p.analysis.results_format, ResultsFormat::Json);
  EXPECT_EQ(p.analysis.environment.at(0), (std::pair<std::string, std::string>{"K", "v"}));
  EXPECT_EQ(p.digest.size(), 64u);
  EXPECT_EQ(expand_placeholders(p.analysis.command[2], "P", "R", 7, "D"), "{x}");
  EXPECT_EQ(expand_placeholders("--in={params},{results}:{eval}@{dir}", "P", "R", 7, "D"), "--in=P,R:7@D");
}

TEST(ToolDigest, Sha256KnownAnswers) {
  struct Row {
    std::string in, hex;
  };
  const std::vector<Row> rows = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const Row& r : rows) EXPECT_EQ(sha256_hex(r.in), r.hex) << r.in.size();
}

}  // namespace
}  // namespace saoptrun
