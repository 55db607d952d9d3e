// Everything a test can choose about the test sender. The defaults give a well-behaved server.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/sender/lossy_link.h"
#include "support/sender/sender_record.h"

namespace ulvo::testing {

struct sender_payload {
  octets bytes{};
  bool frame_end = true;
  std::optional<std::uint8_t> program{};  ///< Of a multiplex, 0 to 7.
};

/// Fills payload number `index`, or returns false to end the stream. Each client counts from 0.
using payload_supplier = std::function<bool(std::uint64_t index, sender_payload& payload)>;

/// Every client gets a live stream from its first byte.
struct sender_stream {
  std::string name{};  ///< Empty matches every name.
  octets content{};
  payload_supplier payloads{};  ///< In place of `content`; live only.
  std::uint64_t bitrate = 0;    ///< 0 takes it from the PCRs, or 10 Mbit/s without any.
  std::size_t payload_size = 1316;
  bool loop = false;

  bool on_demand = false;
  bool seek_by_percent = false;
  std::uint64_t transfer_bitrate = 0;  ///< The pace of on-demand content; 0 is `bitrate`.
  std::optional<std::uint32_t> duration_s{};
  /// On demand, the description names the file's duration and length. Without them the packets are the same,
  /// but a receiver counts them as a live stream's and asks for lost ones by 16-bit numbers.
  bool names_size = true;
  /// The description names the payload size, which for a download is the size of its segments.
  bool names_segment_size = true;
  /// The length that is named, in place of the content's: a file that has grown since it was described.
  std::optional<std::uint64_t> named_length{};

  std::optional<std::uint8_t> declared_flags{};
  std::optional<std::uint32_t> declared_packet_rate{};
};

enum class sender_cipher { none, aes128, aes192, aes256, chacha20 };

struct sender_encryption {
  sender_cipher cipher = sender_cipher::none;
  /// Hexadecimal, as the receiver is given it. Left empty (AES only), the key is agreed: a pull's
  /// reply carries a random one, and a push uses the shared secret with AES-256.
  std::string key{};
  std::uint64_t first_counter = 0x05'04'03'02'01;
};

enum class sender_fec_code : char { none = 0, gf16 = 'T', gf8 = 'U' };

struct sender_fec {
  sender_fec_code code = sender_fec_code::none;
  std::uint32_t data_packets = 20;
  std::uint32_t parity_packets = 4;
};

/// Puts an RTP header before each payload. Senders with equal settings write equal headers.
struct sender_rtp {
  std::uint16_t first_sequence = 0;
  std::uint32_t ssrc = 0x1234'5678;
};

/// The type under which an on-demand packet is sent again. A receiver lets the last two overtake
/// a gap, so that only the first keeps the order by itself.
enum class on_demand_resend : char { as_data = 'a', as_retransmission = 'X', as_late = 'b' };

constexpr std::uint64_t no_payload_limit = std::numeric_limits<std::uint64_t>::max();

struct sender_media {
  sender_encryption encryption{};
  bool compress = false;
  sender_fec fec{};
  std::optional<sender_rtp> rtp{};
  bool retransmit = true;
  on_demand_resend resend_on_demand = on_demand_resend::as_data;
  std::uint32_t first_sequence = 0;
  std::uint32_t first_timestamp = 90'000;
  /// 20-bit sequences. A receiver adopts them only for a push with a latency of 1250 ms or more.
  bool wide_sequences = false;
  /// Names the last packet when the content ends, so that a lost tail is asked for.
  bool announce_end = true;
  /// Payloads from this index on wait for `test_sender::set_payload_limit`.
  std::uint64_t payload_limit = no_payload_limit;
  /// Payloads sent first as two packets, each with half of the bytes and both under the payload's number, as no
  /// sender may: a segment of a download is one packet. A resend is whole.
  std::set<std::uint64_t> sent_in_halves{};
};

/// Whether to lose this transmission of a payload; `attempt` is 0 for the first.
using payload_filter = std::function<bool(std::uint64_t index, std::uint32_t attempt)>;

payload_filter drop_once(std::set<std::uint64_t> indices);
payload_filter drop_always(std::set<std::uint64_t> indices);

struct sender_path {
  link_conditions to_receiver{};
  link_conditions from_receiver{};
  payload_filter drop_payload{};
  /// A receiver cannot miss what came before its first packet. So chance spares the first payload
  /// and the reply that announces it.
  bool spare_start = true;
};

sender_path both_ways(const link_conditions& conditions);

struct sender_address {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
};

/// How to answer one pull or change of stream.
struct pull_answer {
  std::uint32_t status = sender_status::ok;
  std::uint32_t error_code = 0;
  sender_address redirect{};
  bool silent = false;
  bool describe_stream = true;  ///< Otherwise no media flow until `test_sender::announce_stream`.
  std::optional<sender_address> multicast{};
};

pull_answer refuse_pull(std::uint32_t status, std::uint32_t error_code = 0);
pull_answer redirect_pull(std::string host, std::uint16_t port);
pull_answer ignore_pull();

enum class key_exchange_answer { accept, refuse, ignore };

struct sender_pulls {
  std::uint16_t port = 0;  ///< 0 takes a free one.
  std::string host = "127.0.0.1";
  std::optional<std::string> password{};  ///< Another one is refused.
  key_exchange_answer key_exchange = key_exchange_answer::accept;
  bool secrets_with_leading_zero = false;
  std::vector<pull_answer> answers{};  ///< Used in turn; the last one stays.
  /// The streams are the renditions of one ladder, pulled as "NAME.BITRATE.delayed".
  bool adaptive = false;
  bool change_supported = true;
  std::optional<std::uint32_t> latency_ms{};  ///< By default, what the receiver asks for.
  std::optional<std::uint32_t> ssrc{};
};

enum class sender_bonding { none, duplicate, alternate };

/// Pushes the first stream. Link n of a bonded push has the node id "NODE.n".
struct sender_push {
  sender_address target{};
  std::string node_id = "test-sender";
  std::string password{};
  std::uint32_t latency_ms = 1000;
  std::uint8_t flags = 0;  ///< 0x04 no wait for FEC, 0x08 report drops, 0x10 no retransmission.
  std::optional<std::uint32_t> multiplex_count{};
  sender_bonding bonding = sender_bonding::none;
  std::vector<sender_path> links{};           ///< By default one, with the sender's `path`.
  std::optional<std::uint32_t> message_id{};  ///< In place of the usual one, on the first link.
};

/// A client logs in with both. A server accepts any user who knows the password.
struct sender_login {
  std::string user{};
  std::string password{};
};

/// Each is PEM text or the path of a PEM file. Left empty, a self-signed certificate is made. A
/// push is the DTLS client and checks no certificate.
struct sender_dtls {
  std::string certificate{};
  std::string private_key{};
  std::optional<sender_login> srp{};  ///< Only RIST uses it. A server's certificate must then be RSA.
};

struct sender_version {
  std::uint8_t major_number = 1;
  std::uint8_t minor_number = 16;
  std::uint8_t patch = 5;
  std::uint32_t build = 44584;
};

/// Sees each request first. A result is sent as the reply (see `reply_message`) in place of the
/// sender's own reaction; an empty one means silence.
using request_interceptor = std::function<std::optional<octets>(const seen_message& request)>;

/// The callbacks run on the sender's thread and must not call the sender.
struct sender_settings {
  std::vector<sender_stream> streams{};
  sender_media media{};
  sender_path path{};
  sender_pulls pulls{};
  std::optional<sender_push> push{};  ///< Set, the sender pushes and serves no pulls.
  std::optional<sender_dtls> dtls{};
  sender_version version{};
  std::optional<std::uint32_t> round_trip_ms{};  ///< To report; by default the path's, plus 10.
  request_interceptor intercept{};
  bool keep_datagrams = false;
};

}  // namespace ulvo::testing
