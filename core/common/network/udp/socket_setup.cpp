/*
 * Turns socket_settings into a bound, non-blocking UDP socket. choose_endpoint settles the remote
 * and local addresses without opening anything; open then creates the socket for that endpoint,
 * sets its options, binds it and moves it out to the caller. The steps share endpoint_ and
 * socket_, and opening may switch endpoint_ from IPv6 to IPv4, so later steps take the family from
 * there. An address that does not parse or a failed bind ends the work, while a refused option
 * just leaves a warning.
 */
#include "network/udp/socket_setup.h"

#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/unicast.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <limits>
#include <string>

#include "foundation/log/log.h"
#include "platform/datagram_io.h"

namespace ulvo {

using asio::ip::address;
using asio::ip::address_v4;
using asio::ip::address_v6;
using boost::system::error_code;

// The settings are kept by reference, so they must outlive this object. exclusive_ is declared
// before log_prefix_, which is chosen from it.
socket_setup::socket_setup(asio::io_context& io, const socket_settings& settings, socket_sharing sharing)
    : settings_(settings),
      exclusive_(sharing == socket_sharing::exclusive),
      log_prefix_(exclusive_ ? "UDPSingleSocketProvider::Create" : "UDPSharedSocketProvider::Create"),
      socket_(io) {}

template <typename Option>
error_code socket_setup::set(const Option& option) {
  error_code error;
  socket_.set_option(option, error);
  return error;
}

// The system may grant less than was asked: Linux caps the sizes at net.core.rmem_max and wmem_max.
template <typename Option>
void socket_setup::log_size(std::string_view asked_label, std::uint32_t asked, std::string_view granted_label) const {
  if (!exclusive_) return;
  Option granted;
  error_code error;
  socket_.get_option(granted, error);
  ULVO_LOG_INFO(log_module::general) << log_prefix_ << asked_label << asked << granted_label << granted.value()
                                     << " err=" << (error ? error.message() : "0");
}

bool socket_setup::choose_endpoint() {
  if (const std::string remote_ip = settings_.remote_ip.value_or(""); !remote_ip.empty()) {
    error_code error;
    remote_ = asio::ip::make_address(remote_ip, error);
    if (error) {
      ULVO_LOG_ERROR(log_module::general)
          << log_prefix_ << ": remote ip provided but parsing failed. remote_ip: " << remote_ip
          << " error: " << error.message();
      return false;
    }
  }
  // Comes after the remote is parsed, because the default local address depends on the remote's
  // family.
  const std::optional<address> local = local_address();
  if (local) endpoint_ = {*local, settings_.local_port};
  return local.has_value();
}

std::optional<address> socket_setup::local_address() const {
  if (!settings_.local_ip) return settings_.remote_ip && remote_.is_v4() ? address(address_v4()) : address_v6();
  const std::string& text = *settings_.local_ip;
  if (text.empty()) return address_v6::any();
  // The match is exact. Other spellings go on to make_address, which reads numeric addresses and
  // resolves no names. With no remote given this yields 127.0.0.1.
  if (text == "Localhost") return remote_.is_v4() ? address(address_v4::loopback()) : address_v6::loopback();

  error_code error;
  const address parsed = asio::ip::make_address(text, error);
  if (!error) return parsed;
  ULVO_LOG_ERROR(log_module::general) << log_prefix_ << ":  failed to parse localIP: " << text
                                      << " error: " << error.message();
  return std::nullopt;
}

// The options come before the bind because address reuse has to be set by then to count. After a
// successful call socket_ has been moved from, so a second call has nothing to work with.
std::shared_ptr<udp_socket> socket_setup::open() {
  open_socket();
  set_buffer_sizes();
  set_options();

  error_code error;
  socket_.bind(endpoint_, error);
  if (error) {
    ULVO_LOG_ERROR(log_module::general) << log_prefix_ << ": m_sock.bind(" << endpoint_.port()
                                        << ") - ec = " << error.message();
    return nullptr;
  }
  // Shows the endpoint that was asked for: with port 0 it prints 0, not the port that the system
  // chose.
  if (exclusive_) {
    ULVO_LOG_INFO(log_module::general) << log_prefix_ << " bind ok, local_endpoint=" << endpoint_.address() << ":"
                                       << endpoint_.port();
  }
  set_ttl();
  return std::make_shared<udp_socket>(std::move(socket_));
}

// An open that fails for good is not reported to the caller here; the bind then fails on the
// closed socket, and open returns null.
void socket_setup::open_socket() {
  error_code error;
  socket_.open(endpoint_.protocol(), error);
  if (exclusive_) log_open(error);

  const address local = endpoint_.address();
  if (local.is_v4()) return;
  if (error && (local.is_unspecified() || local.is_loopback())) {
    warn_if(error, ": m_sock.open v6 - ec = ");
    endpoint_.address(local.is_loopback() ? address_v4::loopback() : address_v4::any());
    socket_.open(endpoint_.protocol(), error);
    warn_if(error, ": m_sock.open v4 - ec = ");
  } else {
    // Lets the IPv6 socket carry IPv4 traffic too, with IPv4 peers appearing as mapped addresses.
    warn_if(set(asio::ip::v6_only(false)), ": disable ipv6 only failed - ec = ");
  }
}

// Called before any fallback to IPv4, so the endpoint shown is the one tried first.
void socket_setup::log_open(const error_code& error) const {
  const std::string addresses = " local_ip=" + settings_.local_ip.value_or("") +
                                " local_endpoint=" + endpoint_.address().to_string() + ":" +
                                std::to_string(endpoint_.port()) + " remote_ip=" + settings_.remote_ip.value_or("") +
                                " remote_addr=" + remote_.to_string();
  if (error) {
    ULVO_LOG_ERROR(log_module::general) << log_prefix_ << " open failed, error_code=" << error.message() << addresses;
  } else {
    ULVO_LOG_INFO(log_module::general) << log_prefix_ << " open ok," << addresses;
  }
}

void socket_setup::set_buffer_sizes() {
  using send_size = asio::socket_base::send_buffer_size;
  using receive_size = asio::socket_base::receive_buffer_size;
  warn_if(set(send_size(static_cast<int>(settings_.send_buffer_bytes))),
          ": m_sock.set_option(send_buffer_size=4096) - ec = ");
  log_size<send_size>(" - set_send=", settings_.send_buffer_bytes, " send_size=");
  warn_if(set(receive_size(static_cast<int>(settings_.receive_buffer_bytes))),
          ": m_sock.set_option(receive_buffer_size=1M) - ec = ");
  log_size<receive_size>(" - set=", settings_.receive_buffer_bytes, " recv size=");
}

// Reuse is written out even when it is off. A shared socket on port 5004 gets true; a shared one
// on port 0 and an exclusive one on 5004 get false.
void socket_setup::set_options() {
  // Never on a port that the system chooses: with reuse it may give the same free port to two sockets, and the
  // datagrams of one then reach the other. Nobody could share such a port on purpose.
  const bool reuse = settings_.local_port != 0 && !exclusive_;
  warn_if(set(asio::socket_base::reuse_address(reuse)), ": m_sock.set_option(reuse) - ec = ");
  warn_if(platform::set_type_of_service(socket_, settings_.tos),
          ": m_sock.set_option(tos=" + std::to_string(settings_.tos) + ") - ec = ");
  warn_if(platform::set_dont_fragment(socket_, settings_.dont_fragment), ": m_sock.set_option(nofrag) - ec = ");
  warn_if(platform::receive_joined_groups_only(socket_, endpoint_.protocol()),
          ": m_sock.set_option(multicast_all) - ec = ");
  // With this a send or receive that would have to wait returns would_block instead of holding up
  // the thread.
  error_code error;
  socket_.non_blocking(true, error);
  warn_if(error, " non_blocking - ec=");
}

// A ttl of 0 leaves the system's default in place.
void socket_setup::set_ttl() {
  const int ttl = settings_.ttl;
  if (ttl == 0) return;
  // Preset for values above 255, which skip the assignment below: 300 gives a warning and no
  // change, 64 is applied. The test also matters because Asio's multicast hops option throws on a
  // value over 255.
  error_code error = asio::error::invalid_argument;
  if (ttl <= std::numeric_limits<std::uint8_t>::max()) {
    error = settings_.ttl_is_multicast ? set(asio::ip::multicast::hops(ttl)) : set(asio::ip::unicast::hops(ttl));
  }
  warn_if(error, " - set ttl=" + std::to_string(ttl) + " error=");
}

// Does nothing on success, so a step can be wrapped in it directly.
void socket_setup::warn_if(const error_code& error, std::string_view step) const {
  if (error) ULVO_LOG_WARNING(log_module::general) << log_prefix_ << step << error.message();
}

}  // namespace ulvo
