// Receives an any-source or source-specific multicast group on one or more ports and hands every datagram to one
// handler. A source-specific socket that falls silent is joined anew. It can also send from its first socket.
//
// Hold it by a shared pointer. The handler is called on the thread that runs the I/O context or the worker; `stop`,
// the setters and the sends may come from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "network/udp/async_reader.h"
#include "network/udp/multicast_socket.h"
#include "network/udp/network_handler.h"
#include "network/udp/polled_reader.h"
#include "network/udp/shared_slot.h"

namespace ulvo {

class worker_thread;

struct multicast_network_settings {
  std::shared_ptr<UDPNetworkHandler> handler;  // Without one the network only sends.
  std::shared_ptr<chunked_buffer_pool> pool;   // May be null.
  std::uint32_t receive_headroom = 0;          // Bytes left free in front of each datagram, unless it is polled.
  bool source_filter = false;                  // Drop what comes from another address than the source.
  // With a worker, the first start polls its sockets from loop jobs; otherwise reads are kept pending.
  worker_thread* worker = nullptr;
  std::uint32_t pending_reads = 100;  // Per socket.
};

class MulticastNetwork final : public std::enable_shared_from_this<MulticastNetwork>,
                               private async_read_handler,
                               private polled_read_handler {
 public:
  MulticastNetwork(asio::io_context& io, multicast_network_settings settings);
  ~MulticastNetwork() override;

  void setHandler(std::shared_ptr<UDPNetworkHandler> handler);
  // Stamps it into the header of every received native packet; 0 leaves packets alone.
  void set_ssrc(std::uint32_t ssrc) { ssrc_ = ssrc; }
  // For the sockets of the next start.
  void set_receive_buffer_size(std::uint32_t bytes) { receive_buffer_bytes_ = bytes; }
  asio::io_context& get_io_service() { return io_; }

  // One socket per port. A failure stops the network.
  bool start(const multicast_config& config, std::span<const std::uint16_t> ports);
  // After a failure the network counts as started, without a socket, until `stop`.
  bool start(const multicast_config& config, std::uint16_t port);
  // Leaves the group. False if it was stopped already. The handler stays.
  bool stop();

  // The group and the port of one socket; the unspecified endpoint when there is no such socket.
  udp_endpoint group_endpoint(std::uint32_t socket_index = 0) const;
  // Null when there is no such socket.
  std::shared_ptr<udp_socket> get_socket(std::uint32_t socket_index = 0) const;
  // Whether every socket has received something in the last five seconds.
  bool all_sockets_alive() const;

  bool sync_send(const udp_endpoint& to, const buffer_ptr& packet);
  bool sync_send(const udp_endpoint& to, const buffer_ptr& header, const buffer_ptr& payload);
  // A failure is reported to the handler's `on_send_error`.
  bool async_send(const udp_endpoint& to, const buffer_ptr& packet);

  // One pass of a loop job: handles up to 100 waiting datagrams and returns how many.
  int receive(std::uint32_t socket_index);
  // What the heartbeat does every 2.5 s: joins the silent sockets anew, and stops the network if that fails.
  void ssm_heart_beat();

 private:
  struct subscription;

  std::shared_ptr<subscription> begin_subscription(const multicast_config& config,
                                                   std::span<const std::uint16_t> ports);
  bool open_sockets(const std::shared_ptr<subscription>& current);
  bool add_socket(subscription& current, std::uint32_t index);
  void schedule_heart_beat(const std::shared_ptr<subscription>& current);
  int run_loop_job(std::uint32_t socket_index);
  bool note_arrival(const received_datagram& datagram);
  bool passes_source_filter(const asio::ip::address& expected, const asio::ip::address& sender);
  void deliver(const received_datagram& datagram) const;
  bool send_now(const udp_endpoint& to, std::span<const buffer_ptr> parts, std::string_view failure);
  void handleSend(const boost::system::error_code& error) const;

  bool may_arm(const read_slot&) const override { return is_polling(); }
  void on_read_stalled(read_stall reason) override;
  bool should_rearm(const read_slot& slot, const boost::system::error_code& error) override;
  void on_read_complete(received_datagram& datagram, std::size_t capacity) override;

  bool is_polling() const override { return subscription_.load() != nullptr; }
  void dispatch_receive(received_datagram& datagram) override;
  void on_poll_error(const received_datagram& failure) override;

  asio::io_context& io_;
  const std::shared_ptr<chunked_buffer_pool> pool_;
  const std::uint32_t receive_headroom_;
  const bool source_filter_;
  const std::uint32_t pending_reads_;
  std::atomic<worker_thread*> worker_;
  shared_slot<UDPNetworkHandler> handler_;
  shared_slot<subscription> subscription_;  // Null while stopped.
  std::atomic<std::uint32_t> ssrc_ = 0;
  std::atomic<std::uint32_t> receive_buffer_bytes_ = 8 * 1024 * 1024;
  // These two belong to the receiving thread.
  polled_reader reader_{"MulticastNetwork", *this};
  std::uint64_t skipped_ = 0;
};

}  // namespace ulvo
