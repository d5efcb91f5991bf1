// The data manager's single entry: an operation text, a block name and the
// block's lengths.
//
// Operations, chosen by the leading letters of `op` (any case):
//
//   op      operation            ilen/dlen read   handle on return
//   "ch"    check guard words    no               0
//   "co"    compact              no               0
//   "de"    delete block         no               0
//   "di"    dictionary listing   no               0
//   "i"     insert block         yes              the new block's handle
//   "l"     locate block         no               the block's handle
//   "p"     print block          no               the block's handle
//   "r"     reduce block         yes              the block's handle
//   "q"     query free space     no               largest new block's data words
//
// A block of ilen integers or dlen reals (one of them 0); a negative count
// asks for a zero-filled block. iunit = -10 only marks the tables as not set
// up, so that the next call sets them up for the lenwork it is given. Every
// error ends the process through the reporter.
#pragma once

#include <string_view>

#include "base/instance_id.h"
#include "base/views.h"
#include "datamgr/tables.h"

namespace saopt::datamgr {

inline constexpr int kResetUnit = -10;

void datamr(Tables& tables, InstanceId id, std::string_view op, std::string_view name, int ilen,
            int dlen, int& handle, Word* work, int lenwork, int iunit);

}  // namespace saopt::datamgr
