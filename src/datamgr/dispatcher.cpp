#include "datamgr/dispatcher.h"

#include <algorithm>

#include "datamgr/blocks.h"
#include "datamgr/compact.h"
#include "datamgr/listings.h"
#include "datamgr/store.h"

namespace saopt::datamgr {

namespace {

constexpr int kErrNameTooLong = 8013;

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool starts_with2(std::string_view op, char a, char b) {
  return op.size() >= 2 && lower(op[0]) == a && lower(op[1]) == b;
}

}  // namespace

void datamr(Tables& tables, InstanceId id, std::string_view op, std::string_view name, int ilen,
            int dlen, int& handle, Word* work, int lenwork, int iunit) {
  if (iunit == kResetUnit) {
    tables.count = 0;
    return;
  }
  const Store st{tables, work, lenwork, iunit, id};
  if (tables.count == 0) set_up(st);
  handle = 0;

  if (name.size() > std::size_t(kNameLength)) {
    raise(st, kErrNameTooLong, tables.count, Routine::Dispatcher, name);
  }
  BlockName bname;
  bname.fill(' ');
  std::copy(name.begin(), name.end(), bname.begin());

  // Errors end the process, so every status that reaches here is 0.
  if (starts_with2(op, 'c', 'h')) check(st);
  if (starts_with2(op, 'c', 'o')) compact(st);
  if (starts_with2(op, 'd', 'e')) delete_block(st, bname);
  if (starts_with2(op, 'd', 'i')) list_dictionary(tables, iunit);

  const char first = op.empty() ? ' ' : lower(op[0]);
  if (first == 'i') handle = insert(st, bname, ilen, dlen);
  if (first == 'l') handle = locate(st, bname);
  if (first == 'p') handle = print_block(st, bname);
  if (first == 'r') handle = reduce(st, bname, ilen, dlen);
  if (first == 'q') handle = query(tables);
}

}  // namespace saopt::datamgr
