/*
 * Runs one path of a bonded push as a push source of its own, while the stream as a whole belongs
 * to the parent. An arriving packet has a link header in front of the stream's packet: on_message
 * checks it, counts media in the link's own sequence, and hands the inner packet to the parent. On
 * the way out send_link_packet puts a new link header before the parent's data. The parent is held
 * weakly, so a link does not keep it alive and must cope with its absence.
 */
#include "sources/push/bonded_link.h"

#include <algorithm>
#include <vector>

#include "foundation/log/log.h"
#include "foundation/time/clock.h"
#include "sources/native/qos_plan.h"
#include "sources/push/bonded_source.h"

namespace ulvo {
namespace {

object_counter& links_alive() {
  static object_counter counter("push_source_bonded_link");
  return counter;
}

// Works on its own copy of the settings, so clearing the content key and the recording here leaves
// the caller's settings as they were.
push_source_settings settings_for_link(push_source_settings settings) {
  settings.source.source_index = 0;
  settings.source.pid_stats_enabled = false;
  settings.options.alt_request_type = true;
  settings.content_key.clear();
  settings.record.reset();
  return settings;
}

buffer_ptr make_link_header(std::uint32_t ssrc) {
  buffer_ptr header = make_buffer(packet_header::size);
  header.set_size(packet_header::size);
  // Fields that are not set below are then 0 rather than whatever the buffer held.
  std::ranges::fill(header.bytes(), std::uint8_t{0});
  packet_header::set_payload_type(header.bytes(), packet_type::bonded_upstream);
  packet_header::set_value31(header.bytes(), static_cast<std::uint32_t>(now_90khz()));
  packet_header::set_ssrc(header.bytes(), ssrc);
  return header;
}

// Moves the offset forward by packet_header::size, so that the bytes begin with the stream's own
// header.
buffer_ptr inner_packet(buffer_ptr link_packet) {
  link_packet.set_offset(link_packet.offset() + packet_header::size);
  return link_packet;
}

bool concerns_the_stream(message_id id) {
  using enum message_id;
  return id == V2_CONFIG_MULTICAST || id == V2_STOP_MULTICAST || id == V2_SOURCE_UPDATE || id == V2_MULTIPLEX_ADD ||
         id == V2_CUSTOM_MESSAGE;
}

}  // namespace

push_source_bonded_link::push_source_bonded_link(asio::io_context& io, const push_source_settings& settings)
    : push_source(io, settings_for_link(settings)), counted_(links_alive()) {}

void push_source_bonded_link::set_parent(std::weak_ptr<push_source_bonded> parent) {
  const std::lock_guard lock(source_lock());
  parent_ = std::move(parent);
}

bool push_source_bonded_link::start(const push_connection& connection) {
  // FEC, its wait and the multiplex count are removed from a copy, so the connection passed in can
  // serve for other links unchanged.
  push_connection path = connection;
  path.fec = {};
  path.skip_fec_wait = false;
  path.multiplex_count.reset();
  return push_source::start(path);
}

bool push_source_bonded_link::configure_qos(const qos_setup& setup) {
  qos_settings chain = basic_qos_settings(*this, setup, options(), settings().max_datagram);
  chain.managed = true;
  // The chain begins at its maximum latency. The value is read from the finished settings, so it
  // must come after basic_qos_settings.
  chain.initial_latency_ms = chain.recovery.max_latency_ms;
  qos()->configure(this, chain);
  return true;
}

// Towards the parent

void push_source_bonded_link::on_message(const buffer_ptr& packet) {
  if (!is_link_packet(packet.bytes())) return;
  std::unique_lock lock(source_lock());
  // Only this type counts in the link's own sequence.
  if (packet_header::payload_type(packet.bytes()) == packet_type::bonded_data) receive_media(packet);
  // The parent is looked up under the lock, as set_parent may replace it, but called after the
  // lock is released, so that the link is not held up while the parent works. Without a parent the
  // packet ends here.
  const auto parent = parent_.lock();
  lock.unlock();
  if (parent) parent->inject_packet(inner_packet(packet));
}

bool push_source_bonded_link::is_link_packet(byte_view packet) const {
  // Size comes first, because the type and the SSRC are read from a header that a shorter packet
  // does not hold in full.
  if (packet.size() < packet_header::size) {
    ULVO_LOG_ERROR(log_module::packets) << "push_source_bonded_link::on_message - packet fragment";
    return false;
  }
  if (const packet_type type = packet_header::payload_type(packet); !live_header_type_is_e_f(type)) {
    ULVO_LOG_INFO(log_module::packets) << "push_source_bonded_link::on_message - incorrect packet type; pt=0x"
                                       << std::hex << static_cast<int>(type);
    return false;
  }
  if (!packet_header::ssrc16_equals(packet, get_ssrc())) {
    ULVO_LOG_INFO(log_module::packets) << "push_source_bonded_link::on_message - wrong SSRC received="
                                       << packet_header::ssrc(packet) << " expected=" << get_ssrc();
    return false;
  }
  return true;
}

void push_source_bonded_link::handle_network_packet(const buffer_ptr& packet, const clock_reading& arrival) {
  push_source::handle_network_packet(packet, arrival);
  // The packet must hold a whole link header, or subspan would be undefined; on_message turns
  // shorter ones away. The inner size is checked because the log line reads a second header.
  const byte_view inner = packet.bytes().subspan(packet_header::size);
  if (inner.size() < packet_header::size) return;
  ULVO_LOG_DEBUG(log_module::packets) << "push_source_bonded_link::handle_network_packet - packet ready; this=" << this
                                      << " link=" << packet_header::seq16(packet.bytes())
                                      << " stream=" << packet_header::seq16(inner);
}

buffer_ptr push_source_bonded_link::on_orva_message(const buffer_ptr& request) {
  const message_id id = read_message<message_header>(request).id;
  // A single link cannot act for the whole stream, so these messages are refused with a status
  // instead of being left unanswered.
  if (!concerns_the_stream(id)) return push_source::on_orva_message(request);
  const std::string operation = "push_source_bonded_link::on_orva_message - not supported message; id=" +
                                std::to_string(static_cast<std::uint32_t>(id));
  return control_link::status_reply(link().take_buffer(operation), id, protocol_status::PROTOCOL_NOT_SUPPORTED_ERROR);
}

void push_source_bonded_link::refresh_stats() {
  if (!parent_.expired()) push_source::refresh_stats();
}

// Towards the sender

bool push_source_bonded_link::add_recovery_request(std::uint32_t sequence) {
  // The result is also false while the link has no chain to hold the request.
  const std::lock_guard lock(source_lock());
  return qos() != nullptr && qos()->create_requests(sequence);
}

bool push_source_bonded_link::remove_recovery_request(std::uint32_t sequence) {
  const std::lock_guard lock(source_lock());
  return qos() != nullptr && qos()->remove_request(sequence);
}

bool push_source_bonded_link::send_link_packet(std::span<const buffer_ptr> parts, bool synchronous) const {
  const auto channel = link().channel();
  if (!channel) return true;
  // The link header goes out as a buffer of its own ahead of the parts, so two parts make a
  // datagram of three buffers, and the parts need no change for each link.
  std::vector<buffer_ptr> datagram{make_link_header(get_ssrc())};
  datagram.insert(datagram.end(), parts.begin(), parts.end());
  return channel->send_message(datagram, synchronous);
}

// The second copy takes every path, so that the sender learns of this one even when nothing gets back through it.
bool push_source_bonded_link::send_keepalive() {
  const buffer_ptr own = take_keepalive_buffer();
  if (!own) return false;
  const keep_alive_2_msg message = make_keepalive();
  // A failure here does not stop the second copy, and the result of the method depends on the
  // second copy alone.
  if (write_packet(own, message)) link().send_message(own, control_type::single_request);

  const buffer_ptr shared = take_keepalive_buffer();
  if (!shared || !write_packet(shared, alt_keep_alive_msg{.report = message.report, .link_name = get_remote()})) {
    return false;
  }
  ULVO_LOG_INFO(log_module::packets) << "push_source_bonded_link::send_keepalive sending alt keepalive, link="
                                     << get_remote() << " bitrate=" << message.report.receive.bit_rate;
  const auto parent = parent_.lock();
  return parent && parent->notify_sender(shared);
}

buffer_ptr push_source_bonded_link::take_keepalive_buffer() {
  buffer_ptr buffer = link().take_buffer();
  if (!buffer) ULVO_LOG_ERROR(log_module::general) << "push_source_bonded_link::send_keepalive - no keepalive buffers";
  return buffer;
}

}  // namespace ulvo
