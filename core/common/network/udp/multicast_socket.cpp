/*
 * Opens UDP sockets for multicast or unicast use, and later takes them out of their group and
 * closes them. A short-lived `multicast_setup` parses the addresses, opens the socket, sets its
 * options and binds it; for a multicast group it then joins, if the socket receives, and prepares
 * sending. A failure in one of these steps ends in null, except that a failed tuning option is
 * only logged. The membership used for joining moves into the `multicast_socket` along with the
 * socket, so leaving names the same group, source and interface.
 */
#include "network/udp/multicast_socket.h"

#include <algorithm>
#include <boost/asio/ip/multicast.hpp>
#include <cctype>
#include <limits>

#include "foundation/log/log.h"
#include "platform/datagram_io.h"
#include "platform/network_adapters.h"

namespace ulvo {
namespace {

using asio::ip::address;
using asio::ip::address_v4;
using asio::ip::address_v6;
using boost::system::error_code;
using platform::membership;

constexpr int send_buffer_bytes = 65536;

bool is_localhost(std::string_view text) {
  // The lower-casing applies to `text` alone, so the literal must stay in lower case. Taking
  // `unsigned char` keeps bytes above 127 from reaching `tolower` as negative values, which is
  // undefined.
  return std::ranges::equal(text, std::string_view("localhost"), {}, [](unsigned char c) { return std::tolower(c); });
}

address loopback_like(const address& other) {
  return other.is_v4() ? address(address_v4::loopback()) : address_v6::loopback();
}

address wildcard_like(const address& other) { return other.is_v4() ? address(address_v4::any()) : address_v6::any(); }

template <typename Option>
error_code set(udp_socket::asio_socket& socket, const Option& option) {
  error_code error;
  socket.set_option(option, error);
  return error;
}

// With no interface index, an IPv6 group is joined on its own scope.
template <typename Option>
Option any_source_option(const group_membership& member) {
  if (member.group.is_v4()) return Option(member.group.to_v4(), member.interface_address);
  return Option(member.group.to_v6(), member.interface_index);
}

error_code change_membership(udp_socket::asio_socket& socket, membership change, const group_membership& member) {
  // Asio's group options carry no source address, so a source-specific change goes through the
  // platform layer.
  if (member.source) {
    return platform::change_source_membership(
        socket, change, {member.group, *member.source, member.interface_address, member.interface_index});
  }
  if (change == membership::join) return set(socket, any_source_option<asio::ip::multicast::join_group>(member));
  return set(socket, any_source_option<asio::ip::multicast::leave_group>(member));
}

bool succeeded(const error_code& error, std::string_view failure) {
  if (error) ULVO_LOG_ERROR(log_module::general) << "MulticastNetwork::add_socket - " << failure << error.message();
  return !error;
}

void warn_if(const error_code& error, std::string_view step) {
  if (error)
    ULVO_LOG_WARNING(log_module::general) << "MulticastNetwork::add_socket " << step << " - ec = " << error.message();
}

// The steps that open one socket. Each gives false after it has logged a failure.
class multicast_setup {
 public:
  multicast_setup(asio::io_context& io, const multicast_config& config) : config_(config), socket_(io) {}

  std::shared_ptr<multicast_socket> run(std::uint16_t port, std::optional<std::uint32_t> receive_buffer_bytes) {
    // The order matters: an empty or `localhost` local address takes its family from the parsed
    // group, and the socket is opened in the family of the local address. After a null return the
    // socket closes with this object.
    if (!parse_group() || !parse_local_address() || !open()) return nullptr;
    set_options();
    if (receive_buffer_bytes) set_receive_buffer(*receive_buffer_bytes);
    if (group_.is_multicast()) {
      const bool receives = receive_buffer_bytes.has_value();
      // The wildcard bind fixes only the port; the interface is chosen by the join and by the
      // outbound option. A send-only socket skips the join, so `joined_` stays empty and closing
      // it leaves no group.
      if (!bind({wildcard_like(group_), port}) || (receives && !join()) || !prepare_sending()) return nullptr;
    } else if (!bind({local_, port})) {
      return nullptr;
    }
    // Moves the socket out, so `run` can be used only once per object.
    return std::make_shared<multicast_socket>(std::move(socket_), joined_);
  }

 private:
  bool parse_group() {
    error_code error;
    if (!config_.group.empty()) group_ = asio::ip::make_address(config_.group, error);
    return succeeded(error, "bad multicast address provided (" + config_.group + "), ec = ");
  }

  bool parse_local_address() {
    if (config_.local_ip.empty() || is_localhost(config_.local_ip)) {
      // An IPv4 group gives the IPv4 wildcard or loopback. With no group both come out as IPv6,
      // because `group_` then keeps its initial value.
      local_ = config_.local_ip.empty() ? wildcard_like(group_) : loopback_like(group_);
      return true;
    }
    error_code error;
    local_ = asio::ip::make_address(config_.local_ip, error);
    if (!succeeded(error, "bad local ip provided (" + config_.local_ip + "), ec = ")) return false;
    // Without a group, `group_` is only an IPv6 placeholder and its family must not be compared:
    // an IPv4 local address on its own is valid.
    if (config_.group.empty() || group_.is_v4() == local_.is_v4()) return true;
    ULVO_LOG_ERROR(log_module::general) << "MulticastNetwork::add_socket - conflicting address settings "
                                        << config_.group << "@" << config_.local_ip;
    return false;
  }

  asio::ip::udp protocol() const { return local_.is_v4() ? asio::ip::udp::v4() : asio::ip::udp::v6(); }

  bool open() {
    error_code error;
    socket_.open(protocol(), error);
    return succeeded(error, "s->open - ec = ");
  }

  void set_options() {
    warn_if(set(socket_, asio::socket_base::send_buffer_size(send_buffer_bytes)),
            "s->set_option(send_buffer_size=65536)");
    error_code error;
    socket_.non_blocking(true, error);
    warn_if(error, "s->non_blocking");
    warn_if(platform::set_type_of_service(socket_, config_.tos),
            "s->set_option(tos=" + std::to_string(config_.tos) + ")");
    warn_if(platform::set_dont_fragment(socket_, false), "s->set_option(nofrag=false)");
    warn_if(platform::receive_joined_groups_only(socket_, protocol()), "s->set_option(multicast_all=false)");
  }

  void set_receive_buffer(std::uint32_t bytes) {
    asio::socket_base::receive_buffer_size size(static_cast<int>(bytes));
    warn_if(set(socket_, size), "s->set_option(receive_buffer_size=" + std::to_string(bytes) + ")");
    error_code error;
    // Reads the size back into the same object, since the system may grant another size than the
    // one requested. The log line shows both.
    socket_.get_option(size, error);
    ULVO_LOG_INFO(log_module::general) << "MulticastNetwork::add_socket - set=" << bytes
                                       << " recv size=" << size.value() << " err=" << error.message();
  }

  bool bind(const asio::ip::udp::endpoint& endpoint) {
    // Not on a port that the system chooses, which it could then give to another socket as well.
    if (endpoint.port() != 0) {
      // Has to precede `bind`, where the system checks whether the port may be shared.
      warn_if(set(socket_, asio::socket_base::reuse_address(true)), "s->set_option(reuse_address=true)");
    }
    error_code error;
    socket_.bind(endpoint, error);
    return succeeded(error, "s->bind() - ec = ");
  }

  bool join() {
    // Recorded in full because `leave_and_close` needs the same values again. An IPv6 socket
    // carries the unspecified IPv4 address here and is joined by index.
    joined_ = {.group = group_,
               .interface_address = local_.is_v4() ? local_.to_v4() : address_v4::any(),
               .interface_index = interface_index_};
    if (config_.source.empty()) {
      return succeeded(change_membership(socket_, membership::join, *joined_),
                       "failed in s->set_option(multicast_group) - ec = ");
    }
    error_code error;
    joined_->source =
        is_localhost(config_.source) ? loopback_like(group_) : asio::ip::make_address(config_.source, error);
    // The first operand stops a source that did not parse from being used for a join. `localhost`
    // skips parsing, so `error` is still clear for it.
    return succeeded(error, "failed to convert string to multicast ip address (multicast source) - ec = ") &&
           succeeded(change_membership(socket_, membership::join, *joined_), "failed to join SSM group. ec = ");
  }

  bool prepare_sending() {
    using asio::ip::multicast::outbound_interface;
    // With neither a local address nor an interface index, the system's default interface for
    // outgoing multicast stays in force.
    if (!local_.is_unspecified() || interface_index_ > 0) {
      const auto option = local_.is_v4() ? outbound_interface(local_.to_v4()) : outbound_interface(interface_index_);
      if (!succeeded(set(socket_, option), "failed in s->set_option(local_nic) - ec = ")) return false;
    }
    // Asio's `hops` throws for a value above 255, so the range is checked before it is built: 256
    // takes the `invalid_argument` branch and ends as a logged failure, not an exception.
    const bool hops_fit = config_.hops <= std::numeric_limits<std::uint8_t>::max();
    return succeeded(hops_fit ? set(socket_, asio::ip::multicast::hops(config_.hops)) : asio::error::invalid_argument,
                     "failed in s->set_option(max_hops) - ec = ");
  }

  const multicast_config& config_;
  // Initialised from `config_`, which must therefore stay declared above it. 0 means that no
  // interface was named.
  const std::uint32_t interface_index_ = config_.nic.empty() ? 0 : platform::interface_index(config_.nic);
  // Not a multicast address, so an empty group setting sends `run` down the plain bind branch.
  address group_ = address_v6::any();
  address local_;
  udp_socket::asio_socket socket_;
  std::optional<group_membership> joined_;
};

}  // namespace

std::shared_ptr<multicast_socket> multicast_socket::open(asio::io_context& io, const multicast_config& config,
                                                         std::uint16_t port,
                                                         std::optional<std::uint32_t> receive_buffer_bytes) {
  return multicast_setup(io, config).run(port, receive_buffer_bytes);
}

multicast_socket::multicast_socket(udp_socket::asio_socket socket, std::optional<group_membership> joined)
    : socket_(std::make_shared<udp_socket>(std::move(socket))), joined_(std::move(joined)) {}

void multicast_socket::leave_and_close() {
  error_code error;
  if (joined_) {
    // Leaving needs the open socket, so it comes before `close`. A failure is only logged, and the
    // socket is closed regardless.
    socket_->use([&](udp_socket::asio_socket& open) { error = change_membership(open, membership::leave, *joined_); });
  }
  if (error) {
    ULVO_LOG_WARNING(log_module::general)
        << "MulticastNetwork::stop_socket - m_multicast_sockets[i]->set_option("
        << (joined_->source ? "ssm_leave" : "leave_group") << ") - ec = " << error.message();
  }
  socket_->close();
}

}  // namespace ulvo
