/*
 * Recognises an address by its prefix and splits what follows into host, port and path. The
 * schemes table ties each prefix to a receiver type and a default port. has_receiver_scheme()
 * tests the prefix and nothing more, so a URL that it accepts can still fail in
 * parse_receiver_url().
 */
#include "client/address/receiver_address.h"

#include <algorithm>
#include <array>

#include "client/address/address_text.h"
#include "foundation/text/strings.h"

namespace ulvo {
namespace {

struct scheme {
  std::string_view prefix;
  ts_receiver_type type;
  std::uint16_t default_port;
};

constexpr std::array schemes{
    scheme{"http://", ts_receiver_type::http, 80},
    scheme{"https://", ts_receiver_type::https, 443},
    scheme{"tcp://", ts_receiver_type::tcp, 80},
};

const scheme* scheme_of(std::string_view url) {
  const auto found = std::ranges::find_if(schemes, [&](const scheme& known) { return url.starts_with(known.prefix); });
  return found == schemes.end() ? nullptr : &*found;
}

// Whatever follows the digits is ignored.
std::optional<std::uint16_t> leading_port(std::string_view text) {
  // "8080abc" gives 8080. Text that does not begin with a digit, or a number above 65535, gives
  // nothing.
  return address_text::parse_number<std::uint16_t>(text.substr(0, text.find_first_not_of("0123456789")));
}

}  // namespace

bool has_receiver_scheme(std::string_view url) { return scheme_of(url) != nullptr; }

std::optional<tcp_address> parse_receiver_url(std::string_view url) {
  const scheme* const found = scheme_of(url);
  if (found == nullptr || has_control_character(url)) return std::nullopt;
  url.remove_prefix(found->prefix.size());
  const std::size_t slash = url.find('/');
  if (slash == std::string_view::npos) return std::nullopt;

  const std::string_view authority = url.substr(0, slash);
  const std::size_t colon = authority.find(':');
  const auto port = colon == std::string_view::npos ? found->default_port : leading_port(authority.substr(colon + 1));
  // Nobody listens on port 0, so it is as wrong as a port that is no number, for these schemes as for the others.
  if (!port || *port == 0) return std::nullopt;
  return tcp_address{.type = found->type,
                     .host = std::string(authority.substr(0, colon)),
                     .port = *port,
                     .path = std::string(url.substr(slash + 1))};
}

}  // namespace ulvo
