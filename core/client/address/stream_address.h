// A native or RIST address, without its scheme:  [client_id[:session_id]@]host[:port]/stream_list[?key=value&...]
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/address/stream_list.h"
#include "sources/native/peer_params.h"

namespace ulvo {

// A RIST address needs no stream list, and has no keys for decryption or FEC.
enum class address_form { native, rist };

// The settings that an address's query names with a well-formed value.
struct address_options {
  std::optional<std::int32_t> latency_ms;
  std::optional<ulvo::latency_mode> latency_mode;
  std::optional<std::string> decryption_key;
  std::optional<std::int32_t> fec_overhead_percent;
  std::optional<std::int32_t> fec_block_ms;
  std::optional<bool> fec_adaptive;

  bool operator==(const address_options&) const = default;
};

// What the address leaves out is empty.
struct stream_address {
  std::string client_id;
  std::string session_id;
  std::string host;
  std::optional<std::uint16_t> port;
  std::vector<channel_entry> streams;
  address_options options;
};

// Nothing if the address is malformed.
std::optional<stream_address> ulvo_parse_url(std::string_view text, address_form form);
// What the query names, also in an address that is malformed otherwise.
address_options parse_address_options(std::string_view text, address_form form);

}  // namespace ulvo
