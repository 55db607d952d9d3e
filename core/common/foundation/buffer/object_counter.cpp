#include "foundation/buffer/object_counter.h"

#include "foundation/buffer/buffer_pool_tracker.h"

namespace ulvo {

// The tracker gets the live value itself, so later changes show there.
object_counter::object_counter(std::string_view name) {
  buffer_pool_tracker::instance().register_counter(name, value_);
}

}  // namespace ulvo
