// Receives a pulled stream from the multicast group that the server names. The datagrams are given the connection's
// SSRC and handed to its channel, so they take the same way as those from the server.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "network/udp/multicast_network.h"
#include "protocol/messages/address_blocks.h"
#include "sources/native/source_timer.h"

namespace ulvo {

// Any thread may call the two queries; the rest runs under the owner's lock.
class multicast_reception {
 public:
  multicast_reception(asio::io_context& io, data_source& owner) : io_(io), owner_(owner), check_timer_(io, owner) {}
  ~multicast_reception();

  // Leaves any earlier group first.
  bool start_multicast_recv(const address_record& group, multicast_network_settings settings);
  void stop_multicast_recv();
  // Runs `check` after the delay, unless reception is stopped or started anew before.
  void check_after(std::chrono::milliseconds delay, std::function<void()> check);

  void set_ssrc(std::uint32_t ssrc);
  void set_channel(std::shared_ptr<UDPNetworkHandler> channel);

  bool is_receiving() const { return receiving_; }
  bool was_started() const { return started_; }

 private:
  void leave_group();

  asio::io_context& io_;
  data_source& owner_;
  std::shared_ptr<MulticastNetwork> network_;
  source_timer check_timer_;
  std::atomic<bool> receiving_ = false;
  std::atomic<bool> started_ = false;
};

}  // namespace ulvo
