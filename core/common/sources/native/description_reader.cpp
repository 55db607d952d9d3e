/*
 * Parses a sender's stream description and derives values from it: the content key and the packet
 * at which a byte offset falls. Flags in the source_info decide which optional blocks are read
 * after it.
 */
#include "sources/native/description_reader.h"

#include "network/crypto/encryption.h"
#include "protocol/messages/version_info.h"

namespace ulvo {

std::optional<source_description> read_source_description(message_reader& in, bool announced) {
  const auto info = in.read_if<source_info>(announced);
  if (!info) return std::nullopt;
  // Braced initialisers run in the order written, so extra, duration and position are consumed in
  // that order. Reordering them would misread the packet.
  return source_description{
      .info = *info,
      .extra = in.read_if<source_extra>(info->has_extra).value_or(source_extra{}),
      .duration = in.read_if<pair_block>(info->has_duration).value_or(pair_block{}),
      .position = in.read_if<position_block>(info->has_content_length).value_or(position_block{})};
}

void read_protocol_version(message_reader& in, std::uint16_t sender_build, source_description& description) {
  description.protocol =
      in.read_if<reply_value>(sender_build >= first_build_with_extended_replies).value_or(description.protocol);
}

std::optional<std::vector<std::uint8_t>> unwrap_content_key(const source_info& info, byte_view agreed_secret) {
  std::vector<std::uint8_t> key = info.wrapped_key;
  if (!encryption::decrypt_key(key, info.key_iv, agreed_secret)) return std::nullopt;
  return key;
}

std::optional<std::uint32_t> sequence_at_offset(const source_info& info, std::uint64_t byte_offset) {
  if (byte_offset == 0) return 0;
  if (info.payload_size == 0) return std::nullopt;
  // The division rounds down: with a payload size of 1000, byte 2500 lies in packet 2.
  return static_cast<std::uint32_t>(byte_offset / info.payload_size);
}

}  // namespace ulvo
