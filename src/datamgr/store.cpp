#include "datamgr/store.h"

#include <array>

#include "report/fatal.h"

namespace saopt::datamgr {

std::string_view routine_name(Routine r, InstanceId id) {
  switch (r) {
    case Routine::Dispatcher: return instance_name(id, "datamr", "datamr1");
    case Routine::Insert: return instance_name(id, "datami", "datami1");
    case Routine::Check: return instance_name(id, "datamx", "datamx1");
    case Routine::Locate: return instance_name(id, "dataml", "dataml1");
    case Routine::Delete: return instance_name(id, "datamd", "datamd1");
    case Routine::Reduce: return instance_name(id, "datams", "datams1");
    case Routine::Print: return instance_name(id, "datamp", "datamp1");
  }
  return {};
}

void dmfatal(int ierr, std::span<const int> ivals, std::span<const double> /*rvals*/,
             std::string_view rname, std::string_view bname, int iunit) {
  report::fatalerr(ierr, ivals, rname, bname, iunit);
}

void raise(const Store& st, int ierr, int ival, Routine r, std::string_view bname) {
  const std::array<int, 1> ivals{ival};
  const std::array<double, 1> rvals{0.0};
  dmfatal(ierr, ivals, rvals, routine_name(r, st.id), bname, st.iunit);
}

int find(const Tables& t, const BlockName& name) {
  for (int e = 1; e <= t.count; ++e) {
    if (t.names[e - 1] == name) return e;
  }
  return 0;
}

bool guards_intact(const Store& st, int first) {
  const IntVec w = st.words();
  for (int i = first; i < first + kGuardWords; ++i) {
    if (w.get(i) != kGuardWord) return false;
  }
  return true;
}

void write_guards(const Store& st, int start, int s, bool odd_int_block) {
  const IntVec w = st.words();
  for (int i = start + s - kGuardWords; i <= start + s - 1; ++i) w.set(i, kGuardWord);
  if (odd_int_block) w.set(start + s - kGuardWords - 1, kGuardWord);
}

}  // namespace saopt::datamgr
