// Control messages for `test_sender::send_request` and for interceptors, without packet header.
#pragma once

#include <cstdint>
#include <string>

#include "support/sender/fields.h"
#include "support/sender/sender_settings.h"

namespace ulvo::testing {

/// Any request. The blocks follow it, outside its length.
octets request_message(std::uint32_t id, const field_writer& body = {}, const field_writer& blocks = {},
                       std::uint32_t build = sender_version{}.build);

octets reply_message(std::uint32_t id, std::uint32_t status, const field_writer& body = {},
                     const field_writer& blocks = {});

octets disconnect_request(std::uint32_t reason);
octets last_packet_request(std::uint32_t sequence);

/// An empty host means the same server.
octets repull_request(const std::string& host);
octets repull_request(const std::string& host, const std::string& stream, bool report_name);

/// A source update that says that there is no stream.
octets source_left_request();

octets file_info_request(std::uint32_t duration_s, std::uint64_t length);
octets multiplex_add_request(const std::string& name, std::uint32_t program);

constexpr std::uint32_t all_programs = 0xFFFF'FFFF;
octets custom_request(std::uint32_t type, const octets& data, std::uint32_t program = all_programs);

octets old_multicast_request(const sender_address& group);
octets multicast_request(const sender_address& group, const std::string& source = {});
octets peer_target_request(const sender_address& peer, std::uint32_t ssrc, std::uint32_t latency_ms);

}  // namespace ulvo::testing
