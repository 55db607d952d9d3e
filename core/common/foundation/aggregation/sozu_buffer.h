// Cuts a stream of bytes into units of one size. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace ulvo {

class sozu_buffer {
 public:
  // The bytes are valid during the call only. `last` marks what flush hands over, which may be nothing.
  using unit_handler = std::function<void(std::span<const std::uint8_t> unit, bool last)>;

  // A unit has at least one byte.
  explicit sozu_buffer(std::size_t unit_size, unit_handler handler = {});

  // A handler given to these is used in place of the stored one.
  void stream(std::span<const std::uint8_t> bytes, const unit_handler& handler = {});
  void flush(const unit_handler& handler = {});

 private:
  std::size_t unit_size_;
  unit_handler handler_;
  std::vector<std::uint8_t> begun_;
};

}  // namespace ulvo
