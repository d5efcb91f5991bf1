// The data manager's block operations: set-up, insert, check, locate, delete,
// reduce and query. Each raises its errors through the reporter and does not
// return from them.
#pragma once

#include "datamgr/store.h"

namespace saopt::datamgr {

// Sets the tables up for st.lenwork: blank entries, the final guard words, and
// one free region (1, lenwork - 10).
void set_up(const Store& st);

// Creates the block `name` with ilen integers or dlen reals (a negative count
// asks for zero-filled contents); returns its handle.
int insert(const Store& st, const BlockName& name, int ilen, int dlen);

// Verifies the guard words of every block and of the end of the work array.
void check(const Store& st);

// Handle of the block `name`.
int locate(const Store& st, const BlockName& name);

// Returns the words of block `name` to the void table and empties its entry.
void delete_block(const Store& st, const BlockName& name);

// Shrinks block `name` in place to ilen integers or dlen reals; returns its handle.
int reduce(const Store& st, const BlockName& name, int ilen, int dlen);

// Largest data size of a new block: the free words rounded down to even, less ten.
int query(const Tables& t);

}  // namespace saopt::datamgr
