// Narrowing that stops at the ends of the range instead of wrapping.
#pragma once

#include <concepts>
#include <limits>
#include <utility>

namespace ulvo {

template <std::integral Narrow>
constexpr Narrow saturated(std::integral auto value) {
  using limits = std::numeric_limits<Narrow>;
  if (std::cmp_less(value, limits::min())) return limits::min();
  return std::cmp_greater(value, limits::max()) ? limits::max() : static_cast<Narrow>(value);
}

}  // namespace ulvo
