/*
 * Takes an address apart from left to right: identifiers, host and port, then the stream list if
 * the form is native. The options are read on their own from the whole text. An option with a
 * malformed value is left unset without failing the address, while a bad port or stream list
 * rejects it.
 */
#include "client/address/stream_address.h"

#include <utility>

#include "client/address/address_text.h"

namespace ulvo {
namespace {

using address_text::before_any;
using address_text::parse_number;

constexpr std::size_t max_identifier_size = 127;

// Empty if the key is missing: the query holds no empty values.
std::string_view first_value(const address_text::query_map& query, std::string_view key) {
  // Equal keys keep their order, so the first one wins: "latency=80&latency=200" gives 80. The
  // view points into the query, which must outlive it.
  const auto [first, end] = query.equal_range(key);
  return first == end ? std::string_view{} : first->second;
}

std::optional<latency_mode> latency_mode_named(std::string_view name) {
  if (name == "static") return latency_mode::fixed;
  if (name == "dynamic") return latency_mode::dynamic;
  if (name == "increasing") return latency_mode::increase_on_errors;
  return std::nullopt;
}

// Gives what follows the identifiers. The last '@' ends them, so that a password may hold one.
std::string_view take_identifiers(std::string_view authority, stream_address& address) {
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return authority;
  // In "me:p@ss@host:2077" the first colon is at 2 and the last '@' at 7, which gives the client
  // me, the session p@ss and the remainder host:2077. In "me@host:2077" the colon comes after the
  // '@' and belongs to the port. Longer identifiers are cut to 127 characters without an error.
  const std::size_t colon = authority.find(':');
  address.client_id = authority.substr(0, std::min(colon, at)).substr(0, max_identifier_size);
  if (colon < at) address.session_id = authority.substr(colon + 1, at - colon - 1).substr(0, max_identifier_size);
  return authority.substr(at + 1);
}

}  // namespace

address_options parse_address_options(std::string_view text, address_form form) {
  const address_text::query_map query = address_text::parse_query_string(text, "?&", "=");
  address_options options{.latency_ms = parse_number<std::int32_t>(first_value(query, "latency")),
                          .latency_mode = latency_mode_named(first_value(query, "latency_mode"))};
  if (form == address_form::rist) return options;

  options.fec_overhead_percent = parse_number<std::int32_t>(first_value(query, "fec_overhead"));
  options.fec_block_ms = parse_number<std::int32_t>(first_value(query, "fec_block"));
  if (const auto key = first_value(query, "dec_key"); !key.empty()) options.decryption_key = key;
  // Other values leave the option unset, which is not the same as false.
  if (const auto on = first_value(query, "fec_adaptive"); on == "0" || on == "1") options.fec_adaptive = on == "1";
  return options;
}

std::optional<stream_address> ulvo_parse_url(std::string_view text, address_form form) {
  stream_address address{.options = parse_address_options(text, form)};
  const std::string_view authority = before_any(text, "/");
  const std::string_view host_part = take_identifiers(authority, address);
  // A RIST query may follow the host directly, without a '/', so it has to be cut off before the
  // port is parsed.
  auto place = address_text::split_host_and_port(form == address_form::rist ? before_any(host_part, "?") : host_part);
  if (!place) return std::nullopt;
  address.host = std::move(place->host);
  address.port = place->port;
  if (form == address_form::rist) return address;

  // Refuses both "host" and "host/": a native address must have something after the slash.
  if (text.size() <= authority.size() + 1) return std::nullopt;
  auto streams = parse_stream_list(text.substr(authority.size() + 1));
  if (!streams) return std::nullopt;
  address.streams = std::move(*streams);
  return address;
}

}  // namespace ulvo
