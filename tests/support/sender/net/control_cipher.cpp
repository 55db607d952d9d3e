/*
 * Encrypts and decrypts control messages with the same cipher operation, driven by a counter. seal
 * writes its counter in front and steps it for the next message; open takes the counter from the
 * message, so messages can be opened in any order.
 */
#include "support/sender/net/control_cipher.h"

#include <algorithm>
#include <array>

#include "support/sender/fields.h"

namespace ulvo::testing::sending {
namespace {

constexpr std::array<std::uint8_t, 2> check_marker{0x55, 0x4C};

}  // namespace

octets control_cipher::seal(octet_view message) {
  octets sealed = field_writer().number(counter_, counter_size).raw(check_marker).raw(message).bytes();
  cipher_.apply(counter_++, std::span(sealed).subspan(counter_size));
  return sealed;
}

std::optional<octets> control_cipher::open(octet_view sealed) {
  field_reader in(sealed);
  const std::uint64_t counter = in.number(counter_size);
  octets plain(in.rest().begin(), in.rest().end());
  cipher_.apply(counter, plain);

  field_reader opened(plain);
  if (!std::ranges::equal(opened.raw(check_marker.size()), check_marker)) return std::nullopt;
  return octets(opened.rest().begin(), opened.rest().end());
}

}  // namespace ulvo::testing::sending
