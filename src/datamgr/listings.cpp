#include "datamgr/listings.h"

#include "report/format.h"

namespace saopt::datamgr {

namespace {

using report::Layout;
using report::Value;

constexpr int kErrNotInDictionary = 8006;
constexpr int kErrDeleted = 8010;
constexpr int kRealsPerRow = 5;
constexpr int kIntsPerRow = 8;

const Layout& dictionary_title() {
  static const Layout l("/,/,17X,'D A T A   M A N A G E R   D I C T I O N A R Y',/");
  return l;
}
const Layout& dictionary_heading() {
  static const Layout l(
      "9X,' Data Block Name     Pointer    Length',/,9X,'-----------------   ---------  --------',/");
  return l;
}
const Layout& dictionary_row() {
  static const Layout l("10X,A16,3X,I8,3X,I8");
  return l;
}
const Layout& void_title() {
  static const Layout l("/,/,17X,'D A T A   M A N A G E R   V O I D   T A B L E',/");
  return l;
}
const Layout& void_heading() {
  static const Layout l("9X,'  Pointer    Length',/,9X,' ---------  --------',/");
  return l;
}
const Layout& void_row() {
  static const Layout l("10X,I8,3X,I8");
  return l;
}
const Layout& block_heading() {
  static const Layout l("/,' DATA BLOCK: ',A16,',  Length = ',I8,/");
  return l;
}
const Layout& real_row() {
  static const Layout l("1X,I4,' >',5(1X,1P,E13.6),/");
  return l;
}
const Layout& int_row() {
  static const Layout l("1X,I4,' >',8(1X,I8),/");
  return l;
}

}  // namespace

void list_dictionary(const Tables& t, int iunit) {
  if (t.count >= 1) {
    report::write(iunit, dictionary_title());
    report::write(iunit, dictionary_heading());
    for (int e = 1; e <= t.count; ++e) {
      const int len = t.length(e);
      if (len == 0) continue;
      report::write(iunit, dictionary_row(),
                    {as_text(t.names[e - 1]), t.start(e), len < 0 ? -len : len});
    }
  }
  if (t.nvoid >= 1) {
    report::write(iunit, void_title());
    report::write(iunit, void_heading());
    for (int k = 1; k <= t.nvoid; ++k) {
      report::write(iunit, void_row(), {t.void_starts[k - 1], t.void_lengths[k - 1]});
    }
  }
}

int print_block(const Store& st, const BlockName& name) {
  const Tables& t = st.tables;
  const int h = find(t, name);
  if (h == 0) raise(st, kErrNotInDictionary, t.count, Routine::Print, as_text(name));
  const int len = t.length(h), start = t.start(h);
  if (len == 0) raise(st, kErrDeleted, t.count, Routine::Print, as_text(name));

  if (len < 0) {
    const int c = (-len - kGuardWords) / kWordsPerReal;
    report::write(st.iunit, block_heading(), {as_text(name), c});
    const RealVec v = st.reals_at(start, c);
    report::write_rows<kRealsPerRow>(st.iunit, real_row(), c, true,
                                     [&](int i) { return Value(v.get(i)); });
  } else {
    int c = len - kGuardWords;
    // The rounding word of an odd-length block holds the guard value.
    if (st.words().get(start + c - 1) == kGuardWord) c -= 1;
    report::write(st.iunit, block_heading(), {as_text(name), c});
    const IntVec v = st.ints_at(start, c);
    report::write_rows<kIntsPerRow>(st.iunit, int_row(), c, true,
                                    [&](int i) { return Value(int(v.get(i))); });
  }
  return h;
}

}  // namespace saopt::datamgr
