// The messages that steer a running stream, and the requests for lost packets.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "support/sender/codec/blocks.h"

namespace ulvo::testing::sending {

seen_keep_alive read_keep_alive(const seen_message& request);

struct connection_figures {
  std::uint64_t packets = 0;
  std::uint64_t bytes = 0;
  std::uint64_t bitrate = 0;
  std::uint32_t round_trip_ms = 0;
};

octets keep_alive_reply(std::uint32_t id, const connection_figures& figures);

constexpr std::uint8_t position_in_bytes = 1;

seen_seek read_seek(const seen_message& request);
/// Without a length, the reply names no position either.
octets seek_reply(std::optional<std::uint64_t> length, std::uint32_t first_sequence);

seen_migration read_migration(const seen_message& request);
octets migration_reply(std::uint32_t status, std::uint64_t bitrate, std::uint8_t index);

float read_play_rate(const seen_message& request);
std::uint64_t read_wanted_bitrate(const seen_message& request);

octets source_update_request(const stream_description& description, const sender_version& version);

/// The packet does not tell the width of its entries: both ends derive it from the set-up.
std::vector<std::uint32_t> read_resend_request(octet_view packet, std::size_t entry_size);

}  // namespace ulvo::testing::sending
