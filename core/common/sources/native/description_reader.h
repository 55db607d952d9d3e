// Reads the chain of blocks in which a sender describes its stream, behind a pull reply, a change reply or a source
// update.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/encoding/message_io.h"
#include "sources/source_description.h"

namespace ulvo {

// The source_info and the blocks that it announces. Nothing when none is announced, or the packet ends before it.
std::optional<source_description> read_source_description(message_reader& in, bool announced);

// The last block of the chain, which only newer senders write.
void read_protocol_version(message_reader& in, std::uint16_t sender_build, source_description& description);

// Nothing when the secret is of no use for it.
std::optional<std::vector<std::uint8_t>> unwrap_content_key(const source_info& info, byte_view agreed_secret);

// The sequence number of the packet of on-demand content that holds this byte; nothing without a payload size, but
// for the first byte, which the first packet holds whatever its size.
std::optional<std::uint32_t> sequence_at_offset(const source_info& info, std::uint64_t byte_offset);

}  // namespace ulvo
