// Every design of a solve with its analysis: the cache that answers a design
// bitwise equal to one analysed before, and the history the host reads.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "solver/problem.h"

namespace saopt::solver {

struct Analysis {
  std::vector<double> x;     // host units
  std::vector<double> resp;  // host responses; empty while pending or when failed
  bool done = false;         // its result is known
  bool failed = false;
  bool cached = false;       // given by the host from an earlier solve
  bool handed = false;       // handed to the host by ask, result outstanding
  bool ahead = false;        // handed out before the engine proposed it (an initial design);
                             // its result counts once the engine proposes it
  int first_run = 0;         // engine run that first needed it; 0 not yet needed
  int used_order = 0;        // its place among the designs the solve used, from 1
  int round = 0;             // when that run needed it: its 1st, 2nd ... design
  int best_after = 0;        // the best design once the solve took this result in; 0 not taken in
  bool taken = false;        // the solve took its result in
  double objective = 0.0, violation = 0.0;
  bool acceptable = false;
  std::string reason;        // why it counts as failed, "" when it did not fail
};

class Store {
 public:
  // Id (1-based) of the design bitwise equal to x, 0 when there is none.
  int find(const double* x, int ndv) const;
  // A new entry for x; its id.
  int add(const double* x, int ndv);
  // Records the result of entry id (resp null: failed, as is one the engine
  // cannot take, see unusable()).
  void complete(int id, const Problem& p, const double* resp);
  Analysis& at(int id) { return items_[id - 1]; }
  const Analysis& at(int id) const { return items_[id - 1]; }
  int size() const { return static_cast<int>(items_.size()); }
  // Entry id (0: none) was needed by an engine run of this solve.
  bool needed(int id) const { return id != 0 && at(id).first_run != 0; }

 private:
  static std::uint64_t key(const double* x, int ndv);
  std::vector<Analysis> items_;
  std::unordered_multimap<std::uint64_t, int> index_;
};

}  // namespace saopt::solver
