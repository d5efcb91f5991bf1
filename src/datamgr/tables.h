// The data manager's dictionary and void table, kept per instance.
#pragma once

namespace saopt::datamgr {

struct Tables {
  // Filled in with the data manager.
};

}  // namespace saopt::datamgr
