// Which of the library's two engine instances an operation works for. The
// instances behave alike; only a few routine names in their messages differ.
#pragma once

#include <string_view>

namespace saopt {

enum class InstanceId { Primary = 0, Secondary = 1 };

inline constexpr bool is_secondary(InstanceId id) { return id == InstanceId::Secondary; }

// Picks the primary or the secondary spelling of a routine name.
inline constexpr std::string_view instance_name(InstanceId id, std::string_view primary,
                                                std::string_view secondary) {
  return is_secondary(id) ? secondary : primary;
}

}  // namespace saopt
