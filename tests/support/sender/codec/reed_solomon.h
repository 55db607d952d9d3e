// Parity for both FEC codes, by Lagrange interpolation: the data rows are a polynomial's values at
// the first points of the code, and the parity rows are its values at the following ones.
#pragma once

#include <vector>

#include "support/sender/sender_settings.h"

namespace ulvo::testing::sending {

/// The rows have one size, which is even for the 16-bit code.
std::vector<octets> parity_rows(sender_fec_code code, const std::vector<octets>& rows, std::size_t count);

}  // namespace ulvo::testing::sending
