// SHA-256 (FIPS 180-4), used to fingerprint the problem file in the journal.
#pragma once

#include <string>
#include <string_view>

namespace saoptrun {

// Lower-case hexadecimal digest of the bytes of `data`.
std::string sha256_hex(std::string_view data);

}  // namespace saoptrun
