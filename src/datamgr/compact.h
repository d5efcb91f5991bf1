// Compaction: moves every block towards the start of the work array so that
// the free space becomes one region just before the final guard words.
#pragma once

#include "datamgr/store.h"

namespace saopt::datamgr {

void compact(const Store& st);

}  // namespace saopt::datamgr
