// Diagnostic listings of the data manager, written to the store's unit.
#pragma once

#include "datamgr/store.h"

namespace saopt::datamgr {

// Every block (name, first word, size in words) and every free region.
void list_dictionary(const Tables& t, int iunit);

// The contents of block `name`: five reals or eight integers per row.
// Returns its handle.
int print_block(const Store& st, const BlockName& name);

}  // namespace saopt::datamgr
