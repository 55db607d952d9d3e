/*
 * Copies each datagram to a UDP target, to a file, or to both. Setup builds the socket in a local
 * value and publishes it under output_lock_, the lock that forward holds while it sends and
 * writes. A datagram therefore meets an output either fully set up or not at all.
 */
#include "client/failover/group_forwarder.h"

#include <array>
#include <utility>

#include "foundation/log/log.h"
#include "network/udp/resolver.h"

namespace ulvo {
namespace {

constexpr std::uint32_t receive_buffer_bytes = 512 * 1024;
constexpr std::uint32_t send_buffer_bytes = 256 * 1024;

}  // namespace

bool group_forwarder::set_udp_proxy(const ts_output_settings& output) {
  const bool forwards = !output.host.empty();
  const bool records = !output.record_prefix.empty();
  // Resolving may take seconds, for which the stream must not stand still.
  std::optional<udp_output> udp = forwards ? open_udp_output(output) : std::nullopt;
  if (forwards && !udp) return false;

  const std::lock_guard lock(output_lock_);
  // Checked under the lock, since another caller may have started an output during the resolving.
  // One output already running refuses the whole request, and the new socket is dropped with the
  // local udp.
  if ((forwards && udp_) || (records && recording_.is_open())) return false;
  if (records) {
    // Opened before udp_ is set, so that a failure here leaves the forwarding unstarted too. An
    // existing file of that name is emptied.
    recording_.open(output.record_prefix, std::ios::binary);
    if (!recording_) {
      ULVO_LOG_ERROR(log_module::general)
          << "failover_group_client::set_udp_proxy - failed to open file " << output.record_prefix;
      return false;
    }
  }
  if (forwards) udp_ = std::move(udp);
  return true;
}

std::optional<group_forwarder::udp_output> group_forwarder::open_udp_output(const ts_output_settings& output) const {
  udp_output udp{.provider = std::make_unique<UDPSingleSocketProvider>(io_)};
  if (boost::system::error_code error; !udp_resolver::resolve(output.host, output.port, udp.target, error)) {
    ULVO_LOG_ERROR(log_module::general) << "failover_group_client::set_udp_proxy - resolve failed. " << output.host
                                        << ":" << output.port << " - error: " << error.message();
    return std::nullopt;
  }

  socket_settings socket{.remote_ip = udp.target.address().to_string(),
                         .receive_buffer_bytes = receive_buffer_bytes,
                         .send_buffer_bytes = send_buffer_bytes};
  // Left out, it is the wildcard address of the target's family.
  if (!output.local_address.empty() && output.local_address != "0.0.0.0") socket.local_ip = output.local_address;
  if (!udp.provider->Create(socket)) return std::nullopt;
  return udp;
}

void group_forwarder::forward(byte_view datagram) {
  const std::lock_guard lock(output_lock_);
  if (udp_) {
    const std::array pieces{asio::const_buffer(datagram.data(), datagram.size())};
    udp_->provider->get_socket()->send_to(pieces, udp_->target);
  }
  if (recording_.is_open()) record(datagram);
}

// Needs output_lock_ held by the caller, as forward does.
void group_forwarder::record(byte_view datagram) {
  if (recording_.write(reinterpret_cast<const char*>(datagram.data()), static_cast<std::streamsize>(datagram.size())))
    return;
  ULVO_LOG_ERROR(log_module::general)
      << "failover_group_client::on_data - failed to write to the recording; recording ends";
  // Once closed, is_open is false: later datagrams skip the file, the error is logged once, and
  // set_udp_proxy can start a new recording.
  recording_.close();
}

}  // namespace ulvo
