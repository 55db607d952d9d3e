// The blocks that several control messages share. Each function gives the fields behind the length byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/sender/fields.h"
#include "support/sender/sender_settings.h"

namespace ulvo::testing::sending {

field_writer version_fields(const sender_version& version);
field_writer fec_fields(const seen_fec& fec);
field_writer qos_fields(std::uint32_t latency_ms, const seen_fec& fec);
field_writer duration_fields(std::uint32_t seconds);
field_writer position_fields(std::uint64_t length, std::uint32_t first_sequence);
field_writer multicast_fields(const sender_address& group, const std::string& source);

seen_fec read_fec(field_reader fields);
std::uint32_t read_qos_latency(field_reader fields);
std::uint32_t read_version_build(field_reader fields);

struct file_description {
  std::uint32_t duration_s = 0;
  std::uint64_t length = 0;
};

struct stream_description {
  std::uint64_t bitrate = 0;
  std::uint32_t packet_rate = 0;
  std::size_t payload_size = 0;
  std::uint8_t flags = 0;
  octets wrapped_key{};
  octets key_iv{};
  std::uint32_t next_sequence = 0;
  std::optional<std::uint64_t> first_pts{};
  std::optional<file_description> file{};
};

/// The chain of blocks that describes a stream, each with its length byte.
field_writer description_blocks(const stream_description& description);

/// Builds from this one on end a description with the protocol version.
void append_protocol_version(field_writer& blocks, const sender_version& version);

}  // namespace ulvo::testing::sending
