// One supplemental enhancement information message, copied out of a video stream.
#pragma once

#include <cstdint>

#include "foundation/buffer/buffer_ptr.h"

namespace ulvo {

inline constexpr std::int32_t sei_type_pic_timing = 1;
/// Registered user data, which carries closed captions.
inline constexpr std::int32_t sei_type_registered_user_data = 4;

/// The debug log of the SEI module counts these objects as they come and go.
class sei_message {
 public:
  sei_message() : sei_message({}, 0) {}
  sei_message(buffer_ptr payload, std::int32_t payload_type);
  sei_message(const sei_message& other);
  sei_message(sei_message&& other) noexcept;
  sei_message& operator=(const sei_message&) = default;
  ~sei_message();

  /// As it stands in the stream, with emulation-prevention bytes. The type and size bytes are its headroom.
  const buffer_ptr& payload() const { return payload_; }
  std::int32_t payload_type() const { return payload_type_; }

 private:
  buffer_ptr payload_;
  std::int32_t payload_type_;
};

}  // namespace ulvo
