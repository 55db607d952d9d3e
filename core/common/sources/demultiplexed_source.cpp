/*
 * Presents one program of a parent source as a source of its own. Packets come in through
 * deliver_packet, are counted in a rate window and go on to this program's own handler. Questions
 * about the connection are passed to the parent. Once stop has released the parent, they yield
 * default values, and there are no statistics.
 */
#include "sources/demultiplexed_source.h"

#include <functional>
#include <type_traits>

#include "foundation/time/clock.h"
#include "protocol/messages/stream_update.h"

namespace ulvo {
namespace {

constexpr std::int64_t min_window_ms = 500;
constexpr std::uint64_t bits_per_byte = 8;

// Rounds to the nearest whole rate: 250 packets in 600 ms give (250,000 + 300) / 600 = 417.
// `elapsed_ms` must not be 0, which close_if_due ensures by its minimum window.
std::uint32_t rounded_rate(std::uint64_t count, std::uint64_t elapsed_ms) {
  return saturated<std::uint32_t>((count * ms_per_second + elapsed_ms / 2) / elapsed_ms);
}

}  // namespace

// No data handler is passed to the base, so packets are dropped, with the answer true, until
// set_data_handler is called.
demultiplexed_source::demultiplexed_source(const program_settings& settings, std::shared_ptr<data_source> parent)
    : data_source({.name = settings.name, .source_index = settings.source_index}),
      parent_(std::move(parent)),
      record_(settings.record),
      window_({.start_ms = now_ms()}) {
  set_source_description(settings.description);
  set_status(connection_state::connected);
}

bool demultiplexed_source::deliver_packet(delivery data) {
  const std::lock_guard lock(source_lock());
  window_.edit([&](rate_window& window) {
    ++window.packets;
    // Adding the offset counts the header that lies in front of the view as well.
    window.bytes += data.packet.offset() + data.packet.bytes().size();
  });
  // The handler gets the native packet only, and deliver_data therefore counts that packet's bytes
  // instead of the payload's. `data` is this call's own copy, so the caller keeps its payload
  // handle.
  data.payload.reset();
  return deliver_data(data);
}

bool demultiplexed_source::forward_custom_message(const custom_message_msg& message) {
  data_source_data_handler* handler = data_handler();
  return handler != nullptr && handler->on_data_source_custom_message(shared_from_this(), message.type, message.data);
}

bool demultiplexed_source::stop() {
  parent_.store(nullptr);
  return true;
}

std::optional<source_statistics> demultiplexed_source::get_statistics() {
  if (!parent_.load()) return std::nullopt;
  source_statistics statistics;
  // Windows are closed only here, when someone asks, so a window lasts as long as the gap between
  // queries, and at least 500 ms. A query that comes sooner gets the figures of the last closed
  // window.
  window_.edit([&](rate_window& window) {
    window.close_if_due(now_ms());
    statistics.receive = window.closed;
  });
  return statistics;
}

void demultiplexed_source::rate_window::close_if_due(std::int64_t now) {
  if (now - start_ms <= min_window_ms) return;
  const auto elapsed_ms = static_cast<std::uint64_t>(now - start_ms);
  closed.packet_rate = rounded_rate(packets, elapsed_ms);
  closed.bit_rate = rounded_rate(bytes * bits_per_byte, elapsed_ms);
  // The totals grow from window to window while the rates above are replaced. Packets of the open
  // window are missing from the totals until it closes. The rates must be computed first, since
  // the exchange empties the counters.
  closed.packets += std::exchange(packets, 0);
  closed.bytes += std::exchange(bytes, 0);
  start_ms = now;
}

// Calls a member function of the parent, with virtual dispatch, or returns a value-initialised
// result, such as false, 0 or an empty string, when there is no parent. The local shared pointer
// keeps the parent alive during the call even if stop runs meanwhile.
template <class Query, class... Arguments>
auto demultiplexed_source::ask_parent(Query query, Arguments... arguments) const {
  using result = std::invoke_result_t<Query, data_source&, Arguments...>;
  const auto parent = parent_.load();
  return parent ? std::invoke(query, *parent, arguments...) : result{};
}

bool demultiplexed_source::disconnect(data_error reason) { return ask_parent(&data_source::disconnect, reason); }

bool demultiplexed_source::reset_statistics() { return ask_parent(&data_source::reset_statistics); }

std::optional<remote_statistics> demultiplexed_source::get_remote_statistics() const {
  return ask_parent(&data_source::get_remote_statistics);
}

std::string demultiplexed_source::get_remote_address() const { return ask_parent(&data_source::get_remote_address); }

host_and_port demultiplexed_source::get_remote_endpoint() const {
  return ask_parent(&data_source::get_remote_endpoint);
}

std::string demultiplexed_source::get_local_address() const { return ask_parent(&data_source::get_local_address); }

std::int32_t demultiplexed_source::get_latency() const { return ask_parent(&data_source::get_latency); }

std::int32_t demultiplexed_source::get_max_packet_rate() const { return ask_parent(&data_source::get_max_packet_rate); }

std::uint32_t demultiplexed_source::get_ssrc() const { return ask_parent(&data_source::get_ssrc); }

std::int64_t demultiplexed_source::get_uptime() const { return ask_parent(&data_source::get_uptime); }

// Does not use ask_parent, whose fallback of 0 could pass for a real index; -1 is also the default
// in data_source_settings.
std::int32_t demultiplexed_source::get_source_index() const {
  const auto parent = parent_.load();
  return parent ? parent->get_source_index() : -1;
}

}  // namespace ulvo
