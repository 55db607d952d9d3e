// What the test sender has seen and done, for tests to assert on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/sender/message_ids.h"
#include "support/sender/octets.h"

namespace ulvo::testing {

/// A request or reply from the receiver, decrypted.
struct seen_message {
  std::uint32_t id = 0;
  std::uint32_t status = 0;  ///< Of a reply.
  std::uint32_t ssrc = 0;
  std::uint16_t control_type = 0;
  bool encrypted = false;  ///< With the exchanged key; DTLS does not count.
  octets body{};           ///< What follows the message's header, within its length.
  octets blocks{};         ///< What follows the message.
};

struct seen_fec {
  bool enabled = false;
  bool adaptive = false;
  std::uint32_t overhead_percent = 0;
  std::uint32_t block_ms = 0;
  char code = 0;
};

/// The block that comes with on-demand pulls and downloads.
struct seen_range {
  bool download = false;
  std::uint8_t mode = 0;
  std::uint64_t position = 0;
  std::uint32_t cache_size = 0;
  std::uint16_t payload_size = 0;
  std::uint64_t bitrate = 0;
  std::uint64_t max_bitrate = 0;
  std::uint32_t packet_count = 0;
  std::uint64_t end = 0;
};

/// A pull, or a change of stream (which ends after `range`).
struct seen_pull {
  bool change = false;
  bool well_formed = false;  ///< No field was missing and no byte left over.
  bool encrypted = false;
  std::string client_id{};
  std::string password{};
  std::uint32_t request_time = 0;
  std::uint8_t attempt = 0;
  std::uint8_t flags = 0;
  std::uint32_t latency_ms = 0;
  std::string stream{};
  octets public_key{};
  std::uint16_t local_port = 0;
  std::uint32_t ssrc = 0;
  std::optional<seen_range> range{};
  std::uint8_t info_flags = 0;
  std::string unique_id{};
  std::string ui_id{};
  std::string brand{};
  std::uint32_t build = 0;
  std::uint32_t latency_mode = 0;
  seen_fec fec{};
  std::string joins{};  ///< The unique id of the pull that this rendition is to follow.
  std::uint32_t switch_mode = 0;
  std::uint64_t bitrate_cap = 0;
  std::uint16_t mtu = 0;
};

/// The receiver's answer to a push; one for each link.
struct seen_push_reply {
  std::uint32_t status = 0;
  std::string node_id{};
  std::uint32_t ssrc = 0;
  octets public_key{};
  seen_fec fec{};
  std::uint32_t latency_ms = 0;  ///< 0 in the short reply that old builds get.
  std::uint16_t mtu = 0;
  std::string redirect_host{};
  std::uint16_t redirect_port = 0;
};

struct seen_keep_alive {
  std::uint64_t packets = 0;
  std::uint64_t bytes = 0;
  std::uint32_t bitrate = 0;
  std::uint32_t latency_ms = 0;
  std::uint64_t retransmitted = 0;
  std::uint64_t recovered = 0;
  std::uint64_t lost = 0;
  std::uint64_t requested = 0;
  std::uint64_t parity_packets = 0;
  std::uint64_t rebuilt = 0;
  std::uint32_t last_good_sequence = 0;
};

struct seen_seek {
  std::uint8_t mode = 0;
  std::uint64_t position = 0;
  std::uint32_t ssrc = 0;
};

struct seen_migration {
  std::string stream{};
  bool smooth = false;
  std::uint32_t bitrate = 0;
  std::uint8_t index = 0;
  std::uint32_t ssrc = 0;
};

/// Summed over all clients and links. A repeated request is listed once. The lists stop growing
/// after some thousand entries, so that a sender can run for days.
struct sender_record {
  std::uint64_t data_packets = 0;  ///< First transmissions, lost ones too.
  std::uint64_t payload_bytes = 0;
  std::uint64_t compressed_packets = 0;
  std::uint64_t parity_packets = 0;
  std::uint64_t requested_packets = 0;
  std::uint64_t resent_packets = 0;
  std::uint64_t dropped_datagrams = 0;  ///< By the path, in either direction.
  std::uint64_t finished_streams = 0;
  std::uint64_t client_hellos = 0;
  std::uint64_t dtls_handshakes = 0;
  std::uint64_t unreadable_datagrams = 0;
  std::uint64_t unanswered_requests = 0;  ///< Ours, given up after ten seconds.
  std::uint64_t keep_alives = 0;

  std::optional<seen_keep_alive> last_keep_alive{};
  std::vector<seen_message> requests{};  ///< All but plain keep-alives.
  std::vector<seen_message> replies{};
  std::vector<seen_pull> pulls{};
  std::vector<seen_push_reply> push_replies{};
  std::vector<seen_seek> seeks{};
  std::vector<seen_migration> migrations{};
  std::vector<float> play_rates{};
  std::vector<std::uint32_t> disconnect_reasons{};  ///< One for each copy.
  std::vector<octets> datagrams{};                  ///< As they arrived; needs `keep_datagrams`.

  std::size_t request_count(std::uint32_t id) const;

  /// The status of the latest reply to a request with this id.
  std::optional<std::uint32_t> reply_status(std::uint32_t id) const;
};

}  // namespace ulvo::testing
