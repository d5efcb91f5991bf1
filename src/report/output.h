// The lock that every writer of standard output holds while it writes whole
// lines, so that the lines of two engine instances on two threads never mix.
#pragma once

#include <mutex>

namespace saopt::report {

std::mutex& output_lock();

}  // namespace saopt::report
