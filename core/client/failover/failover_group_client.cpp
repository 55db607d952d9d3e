/*
 * Presents a failover group as a client, with no connection of its own. The group runs on a
 * private io_context and thread, and its packets go into a bounded output for the reader and on to
 * the forwarder. The statuses are made up here: connecting when a handler is set, connected with
 * the first packet, and the two closing ones once the worker has ended.
 */
#include "client/failover/failover_group_client.h"

#include <algorithm>
#include <exception>

#include "failover/packets/datagrams.h"
#include "foundation/log/log.h"

namespace ulvo {
namespace {

constexpr std::int64_t min_output_packets = 2048;

// Room for the latency at the given bitrate, within limits: a need of 500 datagrams still gets
// 2048.
std::size_t output_capacity(const failover_settings& settings) {
  return static_cast<std::size_t>(
      std::clamp(datagrams_in(settings.latency_ms, settings.bitrate), min_output_packets, max_queued_datagrams));
}

}  // namespace

failover_group_client::failover_group_client(const failover_settings& settings)
    : output_(output_capacity(settings)),
      group_(std::make_shared<failover_group>(settings, static_cast<data_source_data_handler*>(this), io_)) {
  // Comes before the thread, because a run without work would stop the io_context and end the loop
  // at once.
  group_->start();
  worker_ = std::thread([this] { thread_function(); });
}

failover_group_client::~failover_group_client() {
  // The group holds a plain pointer to this object, so its thread has to end before the members
  // go.
  stop_group();
  shut_down();
}

void failover_group_client::stop_group() {
  // A joined thread is no longer joinable, so a second call does nothing and reports nothing.
  if (!worker_.joinable()) return;
  group_->stop();
  worker_.join();
  report(connection_status::disconnecting);
  report(connection_status::disconnected);
}

// The group always leaves the io_context a next pass, so that a run returns only once it has been stopped.
void failover_group_client::thread_function() {
  // An exception leaves run without stopping the io_context, so the loop can enter it again
  // without a restart.
  while (!io_.stopped()) {
    try {
      io_.run();
    } catch (const std::exception& failure) {
      ULVO_LOG_ERROR(log_module::general)
          << "failover_group_client::thread_function - caught exception " << failure.what();
    } catch (...) {
      ULVO_LOG_ERROR(log_module::general) << "failover_group_client::thread_function - caught unknown exception.";
    }
  }
}

void failover_group_client::report(connection_status status) const {
  if (Corva_client_handler* const listener = handler()) listener->on_connection_status(status);
}

bool failover_group_client::set_handler(Corva_client_handler* handler) {
  if (!Corva_client_impl::set_handler(handler)) return false;
  report(connection_status::connecting);
  // Lets the next packet report connected again, this time to the new handler.
  connected_ = false;
  return true;
}

bool failover_group_client::on_data_source_new_data(const delivery& data) {
  const buffer_ptr& packet = data.payload ? data.payload : data.packet;
  if (packet.bytes().empty()) return false;

  if (!connected_.exchange(true)) report(connection_status::connected);
  // The handler is called only when the push leaves a single packet, so a reader should drain the
  // output before it waits for the next call.
  const bool was_empty = output_.push(packet) == 1;
  if (Corva_client_handler* const listener = handler(); listener != nullptr && was_empty)
    listener->on_frames_available();
  forwarder_.forward(packet.bytes());
  return true;
}

std::optional<read_result> failover_group_client::read(byte_span room, bool /*adaptive*/) {
  const std::optional<std::size_t> size = output_.read(room);
  if (!size) return std::nullopt;
  // The other fields keep their defaults, so this read reports neither a discontinuity nor an end
  // of stream.
  return read_result{.size = *size, .bitrate = group_->get_statistics()->receive.bit_rate};
}

session_statistics failover_group_client::get_statistics() const {
  session_statistics statistics{
      .connection = {.uptime_s = static_cast<std::uint64_t>(group_->get_uptime()), .certificate = {}},
      .source = *group_->get_statistics()};
  // Beside what the group dropped over its bitrate, what the reader was too slow to take, given up by the full output.
  statistics.source.receive.overflow_discards += output_.discarded();
  return statistics;
}

std::optional<session_descriptors> failover_group_client::get_descriptors() const {
  ULVO_LOG_INFO(log_module::general)
      << "failover_group_client::get_descriptors - failover, thread_id and socket aren't relevent";
  return session_descriptors{.thread_id = -1, .socket = -1};
}

}  // namespace ulvo
