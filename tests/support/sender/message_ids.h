// The numbers of the control messages and of the statuses in their replies.
#pragma once

#include <cstdint>

namespace ulvo::testing {

namespace sender_message {
// These are the ids that requests are matched by, for instance when control_channel::withdraw
// drops the pending ones of a kind. They have gaps, so they do not suit a table indexed by
// position.
constexpr std::uint32_t pause = 104;
constexpr std::uint32_t resume = 105;
constexpr std::uint32_t repull = 110;
constexpr std::uint32_t old_multicast = 115;
constexpr std::uint32_t stop_multicast = 118;
constexpr std::uint32_t play_rate = 119;
constexpr std::uint32_t migrate = 124;
// control_channel answers these requests like others but does not enter them in the record of
// requests.
constexpr std::uint32_t keep_alive = 200;
constexpr std::uint32_t push = 202;
constexpr std::uint32_t peer_target = 203;
constexpr std::uint32_t source_update = 204;
// Like pull and change_stream, this id makes control_channel mark the reply as the start of a
// stream. Another id that needs the mark must be added to starts_stream there.
constexpr std::uint32_t seek = 205;
constexpr std::uint32_t disconnect = 206;
constexpr std::uint32_t set_bitrate = 207;
constexpr std::uint32_t stop_on_drop = 208;
constexpr std::uint32_t file_info = 209;
constexpr std::uint32_t pull = 210;
constexpr std::uint32_t change_stream = 211;
constexpr std::uint32_t key_exchange = 212;
constexpr std::uint32_t bonded_push = 217;
constexpr std::uint32_t bonded_link = 218;
constexpr std::uint32_t peer_keep_alive = 220;
constexpr std::uint32_t peer_status = 221;
constexpr std::uint32_t peer_ping = 222;
constexpr std::uint32_t multiplex_add = 231;
constexpr std::uint32_t link_keep_alive = 233;
constexpr std::uint32_t last_packet = 240;
constexpr std::uint32_t multicast = 242;
constexpr std::uint32_t bitrate_cap = 243;
constexpr std::uint32_t custom = 270;
}  // namespace sender_message

namespace sender_status {
// Statuses are numbered apart from the message ids, and 11 has no name here.
constexpr std::uint32_t ok = 0;
constexpr std::uint32_t error = 1;
constexpr std::uint32_t wrong_magic = 2;
constexpr std::uint32_t full = 3;
constexpr std::uint32_t not_supported = 4;
constexpr std::uint32_t busy = 5;
constexpr std::uint32_t qos_error = 6;
constexpr std::uint32_t redirect = 7;
constexpr std::uint32_t already_connected = 8;
constexpr std::uint32_t authentication = 9;
constexpr std::uint32_t not_found = 10;
constexpr std::uint32_t adaptive = 12;
}  // namespace sender_status

}  // namespace ulvo::testing
