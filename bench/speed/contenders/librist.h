// librist's sender in the simple profile, which feeds both its own receiver and ours.
#pragma once

#include "speed/contender.h"

namespace ulvo::bench {

void push_with_librist(const end_settings& settings);

}  // namespace ulvo::bench
