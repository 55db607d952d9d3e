// What a pull source asks its server for, and the two messages that say so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/buffer/buffer_ptr.h"
#include "protocol/messages/pull.h"
#include "sources/pull/pull_settings.h"

namespace ulvo {

// What differs from one sending to the next.
struct pull_attempt {
  std::uint8_t number = 0;
  std::uint32_t ssrc = 0;
  std::uint16_t local_port = 0;
  bool progressive = false;
  std::vector<std::uint8_t> public_key;
  bool keepalive_refresh = false;
};

struct pull_request {
  // Takes the parameters, and fits the latency and the FEC settings to them.
  void set_params(const pull_request_params& given);
  // Takes the latency and the FEC block time that the server has decided on.
  void adopt_timing(const pull_source_2_reply& reply);

  // Both are false when the message does not fit the buffer.
  [[nodiscard]] bool write_pull(buffer_ptr& buffer, const pull_attempt& attempt) const;
  [[nodiscard]] bool write_change(buffer_ptr& buffer, const pull_attempt& attempt) const;

  pull_request_params params;
  std::int32_t configured_latency_ms = 0;  // Before any change by the server.
  std::string stream_name;
  fec_settings fec;
  std::uint16_t mtu = 0;
  bool report_source = false;
  bool start_option = true;
  pull_mode mode = pull_mode::none;
  std::uint64_t position = 0;
  std::uint64_t end = pull_extra_block::to_the_end;
  adaptive_rendition rendition;
};

// A latency from the wire. One beyond the range fails later, as too much to store.
std::int32_t bounded_latency(std::uint32_t latency_ms);

}  // namespace ulvo
