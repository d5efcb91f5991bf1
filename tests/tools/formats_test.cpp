// Parameters and results files against fixtures written by hand from the
// analysis-driver format, and every way a results file can fail.
#include "formats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace saoptrun {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(SAOPT_RUN_FIXTURES) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  EXPECT_TRUE(in.good() || in.eof()) << name;
  return s.str();
}

Problem truss(const std::string& analysis_extra = "") {
  return parse_problem(
      "[run]\nmaxdes = 20\n"
      "[[variable]]\nname = \"A1\"\ninitial = 0.5\nlower = 0.1\nupper = 1.0\n"
      "[[variable]]\nname = \"A2\"\ninitial = 0.5\nlower = 0.1\nupper = 1.0\n"
      "[[response]]\nname = \"stress1\"\nkind = \"upper\"\nbound = 2.0\n"
      "[[response]]\nname = \"stress2\"\nkind = \"upper\"\nbound = 2.0\n"
      "[[response]]\nname = \"stress3\"\nkind = \"upper\"\nbound = 2.0\n"
      "[[response]]\nname = \"weight\"\nkind = \"objective\"\n"
      "[analysis]\ncommand = [\"/bin/sh\"]\n" + analysis_extra,
      "/tmp/truss.toml");
}

// Blank-separated fields of every non-empty line: readers of the format
// split on blanks, so alignment is not part of it.
std::vector<std::vector<std::string>> fields(const std::string& text) {
  std::vector<std::vector<std::string>> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::vector<std::string> f;
    std::string w;
    while (l >> w) f.push_back(w);
    if (!f.empty()) out.push_back(f);
  }
  return out;
}

const std::vector<double> kDesign = {0.61, 0.5};
const std::vector<double> kResponses = {2.3985841464745, 0.8801043781156643, 1.5184797683588354,
                                        222.53405460951763};

TEST(ToolParametersFile, DakotaMatchesTheFixtureAndReadsBack) {
  const Problem p = truss();
  const std::string written = dakota_parameters(p, kDesign, 2);
  const std::string expected = fixture("truss.params.dakota");
  EXPECT_EQ(fields(written), fields(expected));
  EXPECT_EQ(written.back(), '\n');

  for (const std::string& text : {written, expected}) {
    const ParsedParameters back = parse_dakota_parameters(text);
    EXPECT_EQ(back.eval, 2);
    EXPECT_EQ(back.labels, (std::vector<std::string>{"A1", "A2"}));
    EXPECT_EQ(back.values, kDesign);  // exact: 17 significant digits
    EXPECT_EQ(back.functions, (std::vector<std::string>{"stress1", "stress2", "stress3", "weight"}));
    EXPECT_EQ(back.active_set, (std::vector<int>{1, 1, 1, 1}));
  }
}

TEST(ToolParametersFile, DakotaKeepsEveryBitOfAwkwardValues) {
  const Problem p = truss();
  for (double v : {0.1 + 0.2, -1.0 / 3.0, 1e-300, -2.2250738585072014e-308, 123456789.125, 0.0}) {
    const std::vector<double> x = {v, -v};
    EXPECT_EQ(parse_dakota_parameters(dakota_parameters(p, x, 9)).values, x) << v;
  }
}

TEST(ToolParametersFile, JsonMatchesTheFixture) {
  const Problem p = truss("parameters_format = \"json\"\n");
  const std::string written = write_parameters(p, kDesign, 2);
  EXPECT_EQ(nlohmann::json::parse(written), nlohmann::json::parse(fixture("truss.params.json")));
  EXPECT_EQ(nlohmann::json::parse(written)["variables"]["A1"].get<double>(), 0.61);
}

TEST(ToolParametersFile, DakotaJsonHasDakotasKeysAndExactValues) {
  const Problem p = truss("parameters_format = \"dakota-json\"\n");
  const std::vector<double> x = {0.1 + 0.2, 1.0 / 3.0};
  const nlohmann::json j = nlohmann::json::parse(write_parameters(p, x, 7));
  const nlohmann::json expected = {
      {"variables", {{{"label", "A1"}, {"value", x[0]}}, {{"label", "A2"}, {"value", x[1]}}}},
      {"responses",
       {{{"label", "stress1"}, {"active_set", 1}}, {{"label", "stress2"}, {"active_set", 1}},
        {{"label", "stress3"}, {"active_set", 1}}, {{"label", "weight"}, {"active_set", 1}}}},
      {"derivative_variables", {1, 2}},
      {"analysis_components", nlohmann::json::array()},
      {"eval_id", "7"},
      {"metadata", nlohmann::json::array()}};
  EXPECT_EQ(j, expected);
  EXPECT_EQ(j["variables"][0]["value"].get<double>(), x[0]);  // bit for bit
}

TEST(ToolParametersFile, MalformedDakotaFilesAreRefused) {
  for (const char* text : {"", "2 variables\n1.0 A1\n", "1 variables\nx A1\n1 functions\n1 ASV_1:f\n",
                           "1 variables\n1.0 A1\n1 functions\n1 f\n"}) {
    EXPECT_THROW(parse_dakota_parameters(text), std::runtime_error) << text;
  }
}

TEST(ToolResultsFile, FixturesReadBackExactly) {
  const Problem p = truss();
  struct Row {
    const char* file;
    ResultsFormat format;
  };
  for (const Row& r : {Row{"truss.results", ResultsFormat::Plain}, Row{"truss_unlabelled.results", ResultsFormat::Plain},
                       Row{"truss.results.json", ResultsFormat::Json}}) {
    const Results got = parse_results(p, fixture(r.file), r.format);
    EXPECT_TRUE(got.ok) << r.file << ": " << got.reason;
    EXPECT_EQ(got.values, kResponses) << r.file;
  }
}

TEST(ToolResultsFile, EveryDefectIsAFailureWithItsReason) {
  const Problem p = truss();
  struct Row {
    const char* what;
    ResultsFormat format;
    std::string text;
    std::string reason;
  };
  const std::vector<Row> rows = {
      {"fail first", ResultsFormat::Plain, "fail\n1 stress1\n", "the analysis wrote \"fail\" in its results file"},
      {"FAIL after blanks", ResultsFormat::Plain, "  \n FAILED: no convergence\n",
       "the analysis wrote \"fail\" in its results file"},
      {"fail in JSON format", ResultsFormat::Json, "fail\n", "the analysis wrote \"fail\" in its results file"},
      {"nan", ResultsFormat::Plain, "1\nnan\n3\n4\n", "response \"stress2\" is not a finite number"},
      {"infinity", ResultsFormat::Plain, "1\n2\n3\n-inf weight\n", "response \"weight\" is not a finite number"},
      {"too few", ResultsFormat::Plain, "1\n2\n3\n", "results file has 3 values, expected 4"},
      {"empty", ResultsFormat::Plain, "", "results file has 0 values, expected 4"},
      {"too many", ResultsFormat::Plain, "1\n2\n3\n4\n5\n",
       "line 5 of the results file: results file has more than 4 values (\"5\")"},
      {"not a number", ResultsFormat::Plain, "1\n2x\n3\n4\n",
       "line 2 of the results file: \"2x\" is not a number (the value of \"stress2\")"},
      {"two labels", ResultsFormat::Plain, "1 stress1 extra\n2\n3\n4\n",
       "line 1 of the results file: \"extra\" is not a number (the value of \"stress2\")"},
      {"beyond a double", ResultsFormat::Plain, "1\n2\n1e999 stress3\n4\n",
       "line 3 of the results file: 1e999 (the value of \"stress3\") is beyond the range of a double"},
      {"gradient block not closed", ResultsFormat::Plain, "1\n2\n3\n4\n[ 1 2\n",
       "line 5 of the results file: the block [ is not closed by ]"},
      {"label inside a gradient block", ResultsFormat::Plain, "1\n2\n3\n4\n[ 1 A1 ]\n",
       "line 5 of the results file: \"A1\" inside a derivative block [ ... ]"},
      {"JSON duplicate key", ResultsFormat::Json,
       "{\"stress1\": 1, \"stress2\": 2, \"stress3\": 3, \"weight\": 4, \"stress2\": 5}",
       "the results file names \"stress2\" twice"},
      {"Dakota JSON duplicate key", ResultsFormat::Json,
       "{\"functions\": {\"stress1\": 1, \"stress1\": 2, \"stress2\": 2, \"stress3\": 3, \"weight\": 4}}",
       "the results file names \"stress1\" twice"},
      {"Dakota JSON fail", ResultsFormat::Json, "{\"fail\": \"true\", \"functions\": {}}", "the analysis reported failure"},
      {"Dakota JSON missing response", ResultsFormat::Json,
       "{\"functions\": {\"stress1\": 1, \"stress2\": 2, \"weight\": 4}, \"stress3\": 3}",
       "response \"stress3\" missing from the results file"},
      {"JSON fail flag", ResultsFormat::Json, "{\"fail\": \"diverged\"}", "the analysis reported failure: diverged"},
      {"JSON missing response", ResultsFormat::Json,
       "{\"stress1\": 1, \"stress2\": 2, \"weight\": 4}", "response \"stress3\" missing from the results file"},
      {"JSON null", ResultsFormat::Json, "{\"stress1\": 1, \"stress2\": null, \"stress3\": 3, \"weight\": 4}",
       "response \"stress2\" is not a finite number"},
      {"JSON not an object", ResultsFormat::Json, "[1, 2, 3, 4]", "results file holds no JSON object"},
  };
  for (const Row& r : rows) {
    const Results got = parse_results(p, r.text, r.format);
    EXPECT_FALSE(got.ok) << r.what;
    EXPECT_TRUE(got.values.empty()) << r.what;
    EXPECT_EQ(got.reason, r.reason) << r.what;
  }
  const Results broken = parse_results(p, "{\"stress1\": ", ResultsFormat::Json);
  EXPECT_FALSE(broken.ok);
  EXPECT_EQ(broken.reason.rfind("results file is not JSON: ", 0), 0u) << broken.reason;
}

// Results files as Dakota's own drivers write them: labels that differ from
// the response names (ignored by default), several values on a line,
// gradient and Hessian blocks after the values.
TEST(ToolResultsFile, DakotaResultsGrammarIsAccepted) {
  const Problem p = truss();
  const std::vector<double> v = {1.5, -2.0, 3.25, 400.0};
  struct Row {
    const char* what;
    const char* text;
  };
  const Row rows[] = {
      {"labels that differ from the names", "1.5 obj_fn\n-2 c1\n3.25 c2\n4e2 c3\n"},
      {"several values on one line", "1.5 -2 3.25\n400\n"},
      {"several labelled values on one line", "1.5 a -2 b 3.25 c 400 d\n"},
      {"gradient blocks", "1.5 stress1\n-2 stress2\n3.25 stress3\n400 weight\n[ 1 2 ]\n[3 4]\n[ 5.0e-1 -6 ]\n[7 8]\n"},
      {"Hessian blocks across lines", "1.5\n-2\n3.25\n400\n[ 1 2 ]\n[[ 1 0\n 0 1 ]]\n[[2 0 0 2]]\n"},
      {"brackets against the numbers", "1.5 -2 3.25 400 [1 2] [[1 2\n3 4]]\n"},
      {"Fortran exponents in a block", "1.5 -2 3.25 400 [ 1D0 2d-1 ]\n"},
  };
  for (const Row& r : rows) {
    const Results got = parse_results(p, r.text, ResultsFormat::Plain);
    EXPECT_TRUE(got.ok) << r.what << ": " << got.reason;
    EXPECT_EQ(got.values, v) << r.what;
  }
  const Results dakota_json = parse_results(
      p, "{\"functions\": {\"weight\": 400, \"stress3\": 3.25, \"stress2\": -2, \"stress1\": 1.5},"
         " \"gradients\": {\"weight\": [1, 2]}, \"hessians\": {}, \"metadata\": {}}",
      ResultsFormat::Json);
  EXPECT_TRUE(dakota_json.ok) << dakota_json.reason;
  EXPECT_EQ(dakota_json.values, v);
}

TEST(ToolResultsFile, LabelsAreCheckedWhenAsked) {
  const Problem p = truss("check_labels = true\n");
  struct Row {
    const char* text;
    std::string reason;  // empty: accepted
  };
  const Row rows[] = {
      {"1 stress1\n2 stress2 3 stress3\n4 weight\n[ 1 2 ]\n", ""},
      {"1 stress1\n2 stress3\n3\n4\n", "line 2 of the results file: value 2 is labelled \"stress3\", expected \"stress2\""},
      {"1 stress1\n2\n3 stress3\n4 weight\n", "line 2 of the results file: value 2 has no label; expected \"stress2\""},
      {"1 stress1 2 stress2 3 stress3 4\n", "line 1 of the results file: value 4 has no label; expected \"weight\""},
  };
  for (const Row& r : rows) {
    const Results got = parse_results(p, r.text, ResultsFormat::Plain);
    EXPECT_EQ(got.ok, r.reason.empty()) << r.text;
    EXPECT_EQ(got.reason, r.reason) << r.text;
  }
}

TEST(ToolResultsFile, FortranExponentsAndFalseFailFlagAreAccepted) {
  const Problem p = truss();
  const Results d = parse_results(p, "1.5D+00\n2.0d-1 stress2\n+3\n4E2\n", ResultsFormat::Plain);
  ASSERT_TRUE(d.ok) << d.reason;
  EXPECT_EQ(d.values, (std::vector<double>{1.5, 0.2, 3.0, 400.0}));
  const Results j = parse_results(p, "{\"fail\": false, \"stress1\": 1, \"stress2\": 2, \"stress3\": 3, \"weight\": 4}",
                                  ResultsFormat::Json);
  ASSERT_TRUE(j.ok) << j.reason;
  EXPECT_EQ(j.values, (std::vector<double>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace saoptrun
