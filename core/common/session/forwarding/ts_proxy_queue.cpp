/*
 * Sets up one IPv4 UDP socket that is connected to its destination, so that insert can send
 * without naming it. The first set-up step to report an error is logged and skips the rest.
 */
#include "session/forwarding/ts_proxy_queue.h"

#include <boost/asio/ip/multicast.hpp>
#include <string_view>

#include "foundation/log/log.h"
#include "platform/datagram_io.h"

namespace ulvo {
namespace {

// One hop keeps multicast datagrams on the local network, since a router does not pass them on.
constexpr int multicast_hops = 1;

bool set_up_failed(std::string_view step, const boost::system::error_code& error) {
  if (error) {
    ULVO_LOG_ERROR(log_module::general) << "ts_proxy_queue::ts_proxy_queue - " << step << " error; " << error.message();
  }
  return error.failed();
}

}  // namespace

ts_proxy_queue::ts_proxy_queue(asio::io_context& io, const ts_proxy_settings& settings)
    : socket_(io, asio::ip::udp::v4()) {
  ULVO_LOG_INFO(log_module::general) << "ts_proxy_queue::ts_proxy_queue - end=" << settings.destination.address() << ":"
                                     << settings.destination.port() << " local=" << settings.local_address
                                     << " file=" << settings.file_prefix;
  if (!settings.file_prefix.empty()) recorder_.emplace(settings.file_prefix);
  connect(settings);
}

void ts_proxy_queue::insert(byte_view payload) {
  boost::system::error_code error;
  socket_.send(asio::buffer(payload.data(), payload.size()), 0, error);
  if (error) ULVO_LOG_ERROR(log_module::general) << "ts_proxy_queue::insert - m_socket.send error; " << error.message();
  // A failed send does not return early, so the file also gets payloads that the network did not.
  if (recorder_) recorder_->write(payload);
}

void ts_proxy_queue::connect(const ts_proxy_settings& settings) {
  boost::system::error_code error;
  asio::ip::address local = asio::ip::address_v4::any();
  if (!settings.local_address.empty()) local = asio::ip::make_address(settings.local_address, error);
  if (set_up_failed("addr from string", error)) return;

  // A payload larger than the path's MTU may then travel in fragments.
  platform::set_dont_fragment(socket_, false);
  // Port 0 lets the system pick a free one.
  socket_.bind({local, 0}, error);
  if (set_up_failed("bind", error)) return;

  // For UDP this sends nothing and only fixes the peer. The hop limit below concerns multicast
  // alone, so a unicast destination is done here.
  socket_.connect(settings.destination, error);
  if (set_up_failed("connect", error) || !settings.destination.address().is_multicast()) return;

  socket_.set_option(asio::ip::multicast::hops(multicast_hops), error);
  set_up_failed("set_option(hops)", error);
}

}  // namespace ulvo
