// A RIST sender may leave the null packets out of an RTP packet, and say in a header extension where they were.
#pragma once

#include "foundation/buffer/buffer_ptr.h"

namespace ulvo {

// Puts them back in place and removes the extension. Any other packet, and one whose buffer has no room for the
// nulls, is left as it is.
void RestoreNULLS(const buffer_ptr& packet);

}  // namespace ulvo
