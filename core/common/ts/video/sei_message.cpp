/*
 * Keeps a count of the living SEI messages and logs each change. The constructors and the
 * destructor report to one atomic counter. Copying and moving have their own constructors, because
 * a new object made that way has to be counted too; assignment makes no object.
 */
#include "ts/video/sei_message.h"

#include <atomic>
#include <utility>

#include "foundation/log/log.h"

namespace ulvo {
namespace {

constinit std::atomic<std::int64_t> messages_alive{0};

void count(const char* event, const sei_message* message, int change) {
  // The new total comes out of the same atomic step.
  const std::int64_t objects = messages_alive += change;
  ULVO_LOG_DEBUG(log_module::sei) << event << " - this=" << message << " objects=" << objects;
}

}  // namespace

sei_message::sei_message(buffer_ptr payload, std::int32_t payload_type)
    : payload_(std::move(payload)), payload_type_(payload_type) {
  count("sei_message::sei_message", this, 1);
}

sei_message::sei_message(const sei_message& other) : payload_(other.payload_), payload_type_(other.payload_type_) {
  count("sei_message::sei_message copy", this, 1);
}

sei_message::sei_message(sei_message&& other) noexcept
    : payload_(std::move(other.payload_)), payload_type_(other.payload_type_) {
  count("sei_message::sei_message move", this, 1);
}

sei_message::~sei_message() { count("sei_message::~sei_message", this, -1); }

}  // namespace ulvo
