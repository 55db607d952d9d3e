/*
 * Takes the network's place under one handle: serve() installs a read and a send callback, and the
 * handle's calls to them drive the feed. What the handle sends is relayed to a real sender over
 * loopback, except resend requests, which are queued and answered here. Reads give that sender's
 * control messages first, then packets asked for again, then new media, which begins after
 * start(). Making a new packet also moves the clock, so hours pass as fast as the handle and the
 * reader keep up.
 */
#include "system/posix/simulated_feed.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "support/sender/codec/stream_messages.h"
#include "support/sender/test_sender.h"

namespace ulvo::testing {
namespace {

using sending::packet_type;

constexpr std::uint32_t max_lead = 1000;
// Indices 96, 193, 290 and so on are left out at first and sent only when asked for.
constexpr std::uint32_t packets_per_loss = 97;
constexpr std::int64_t ticks_per_gained_tick = 20'000;
constexpr std::uint8_t frame_end_flag = 0x04;

// Control messages carry their reply state in the header's sequence field.
bool wants_reply(const sending::packet_header& control) {
  const auto wanted = static_cast<reply_wanted>(control.sequence);
  return wanted == reply_wanted::insist || wanted == reply_wanted::once;
}

bool is_reply(const sending::packet_header& control) {
  return !wants_reply(control) && static_cast<reply_wanted>(control.sequence) != reply_wanted::no;
}

}  // namespace

// With wraps_after_ms at 60,000 the clock begins at 4,294,907,296, so its low 32 bits pass zero a
// minute later.
simulated_feed::simulated_feed(const feed_settings& settings)
    : settings_(settings), clock_((std::int64_t{1} << 32) - settings.wraps_after_ms) {}

ulvo_status simulated_feed::serve(ulvo_handle* handle) {
  const auto on_read = [](ulvo_handle*, void* room, std::int32_t size, sockaddr* sender, void* feed) {
    return static_cast<simulated_feed*>(feed)->read({static_cast<std::uint8_t*>(room), static_cast<std::size_t>(size)},
                                                    sender);
  };
  const auto on_send = [](ulvo_handle*, const void* data, std::int32_t size, const sockaddr* destination, void* feed) {
    return static_cast<simulated_feed*>(feed)->send(
        {static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size)}, destination);
  };
  return ulvo_configure_custom_io(handle, on_read, this, on_send, this);
}

void simulated_feed::start(std::uint32_t ssrc) {
  // Stored before the flag, so that the handle's thread cannot see the feed started with the SSRC
  // still unset.
  ssrc_ = ssrc;
  started_ = true;
}

byte_vector simulated_feed::payload(std::uint32_t index) const {
  // Negative before the wrap: the low 33 bits then lie just under the limit of the PCR base and
  // run through it to zero.
  const auto pcr = static_cast<std::uint64_t>(ticks_past_the_wraps(index));
  byte_vector bytes(payload_size, 0xFF);
  byte_writer out(bytes);
  out.u32_be(0x47'0100'30 | (index & 0xF));
  out.u16_be(0x07'10);
  out.u32_be(static_cast<std::uint32_t>(pcr >> 1));
  out.u16_be(static_cast<std::uint16_t>((pcr & 1) << 15 | 0x7E00));
  // Makes payloads distinct, so that a missing or misplaced one shows in a comparison.
  out.u32_be(index);
  return bytes;
}

// One datagram for each pass of the handle's thread, so that its timed jobs see every step of the clock.
std::int32_t simulated_feed::read(byte_span room, sockaddr* sender) {
  if (std::exchange(pass_served_, false)) return 0;
  std::optional<byte_vector> datagram = next_control();
  if (!datagram) datagram = next_media();
  if (!datagram) {
    // Until the first media packet nothing else moves time, and the handle's timers need it while
    // connecting.
    if (!start_ms_) clock_.advance_ms(1);
    return 0;
  }
  pass_served_ = true;
  std::ranges::copy(*datagram, room.begin());
  std::memcpy(sender, peer_.data(), peer_.size());
  return static_cast<std::int32_t>(datagram->size());
}

std::int32_t simulated_feed::send(byte_view datagram, const sockaddr* destination) {
  const std::optional<sending::packet_header> header = sending::read_header(datagram);
  if (header && sending::asks_for_resend(header->type)) {
    const std::uint32_t mask = settings_.wide_sequences ? 0xF'FFFF : 0xFFFF;
    const std::uint32_t newest = next_index_ - 1;
    for (const std::uint32_t sequence : sending::read_resend_request(datagram, settings_.wide_sequences ? 4 : 2)) {
      // Turns a wrapped sequence number back into an index by its distance from the newest. With
      // first_sequence 65,530, newest 10 and a request for 2, the distance is 65,538 & 0xFFFF = 2,
      // so index 8 is sent again.
      requested_.push_back(newest - ((settings_.first_sequence + newest - sequence) & mask));
    }
  } else {
    // Holds back new media, and with it the clock, until next_control() passes on a reply;
    // otherwise simulated time could outrun the real sender's answer.
    if (header && sending::is_control(header->type) && wants_reply(*header)) awaiting_reply_ = true;
    std::memcpy(peer_.data(), destination, sizeof(sockaddr_in));
    socket_.socket.send_to(asio::buffer(datagram.data(), datagram.size()), peer_);
  }
  return static_cast<std::int32_t>(datagram.size());
}

std::optional<byte_vector> simulated_feed::next_control() {
  if (socket_.socket.available() == 0) return std::nullopt;
  byte_vector datagram(socket_.socket.available());
  datagram.resize(socket_.receive(asio::buffer(datagram), peer_));
  const std::optional<sending::packet_header> header = sending::read_header(datagram);
  // The real sender's own media is dropped, since the feed makes its own.
  if (!header || !sending::is_control(header->type)) return std::nullopt;
  if (is_reply(*header)) awaiting_reply_ = false;
  return datagram;
}

// Time stands still while the real sender or the reader is waited for.
std::optional<byte_vector> simulated_feed::next_media() {
  // Resending comes before the checks below and leaves the clock alone, so repairs go on while new
  // media is held back.
  if (!requested_.empty()) {
    const std::uint32_t index = requested_.front();
    requested_.pop_front();
    return packet(index, true);
  }
  if (!started_ || awaiting_reply_ || next_index_ > payloads_read_ + max_lead) return std::nullopt;

  if (!start_ms_) start_ms_ = now_ms();
  // The lost index still counts, so the handle sees a gap in the sequence and the clock moves two
  // intervals at once.
  if (next_index_ % packets_per_loss == packets_per_loss - 1) ++next_index_;
  clock_.set_ms(*start_ms_ + next_index_ * settings_.interval_ms);
  return packet(next_index_++, false);
}

byte_vector simulated_feed::packet(std::uint32_t index, bool again) const {
  const packet_type narrow = again ? packet_type::retransmission : packet_type::data;
  const packet_type wide = again ? packet_type::wide_retransmission : packet_type::wide_data;
  byte_vector body = payload(index);
  body.insert(body.begin(), frame_end_flag);
  return sending::with_header({.type = settings_.wide_sequences ? wide : narrow,
                               .sequence = settings_.first_sequence + index,
                               .timestamp = static_cast<std::uint32_t>(ticks_past_the_wraps(index)),
                               .ssrc = ssrc_},
                              body);
}

// Always odd, since a timestamp of 0 would mean "the same as before".
std::int64_t simulated_feed::ticks_past_the_wraps(std::uint32_t index) const {
  // At 10 ms per packet and a wrap after 1000 ms, index 0 gives -90,000 ticks, which the drift
  // makes -90,004 and the last bit -90,003. Index 100 gives 0, then 1.
  const std::int64_t ticks = (index * settings_.interval_ms - settings_.wraps_after_ms) * ticks_90khz_per_ms;
  return (ticks + ticks / ticks_per_gained_tick) | 1;
}

}  // namespace ulvo::testing
