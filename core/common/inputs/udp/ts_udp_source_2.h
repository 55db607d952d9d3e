// Receives a transport stream over UDP, unicast or multicast, as plain datagrams or as RTP with optional SMPTE 2022-1
// FEC, and delivers it as native media packets. It is the base of the RIST sources.
//
//   socket -> sender_watch -> rtp_checker -> rtp_stage -> ts_output -> data handler
//
// Datagrams are handled on the I/O context's thread under source_lock. A started source is held by its network, so
// always stop it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "inputs/udp/arrival_timing.h"
#include "inputs/udp/input_datagram.h"
#include "inputs/udp/input_meter.h"
#include "inputs/udp/rtp_checker.h"
#include "inputs/udp/rtp_sender_gate.h"
#include "inputs/udp/rtp_stage.h"
#include "inputs/udp/sender_watch.h"
#include "inputs/udp/ts_injector.h"
#include "inputs/udp/ts_output.h"
#include "inputs/udp/ts_udp_settings.h"
#include "sources/data_source.h"
#include "ts/pacing/timestamp_smoother.h"

namespace ulvo {

class MulticastNetwork;
class UDPNetwork;

class ts_udp_source_2 : public data_source, public UDPNetworkHandler, private rtp_stage_handler {
 public:
  ts_udp_source_2(asio::io_context& io, const ts_udp_settings& settings);
  ~ts_udp_source_2() override;

  // Before start. 0 means 1500.
  void set_mtu(std::uint32_t mtu) { mtu_ = mtu; }
  void set_compression(bool on, bool short_runs) { output_.packer().set_compression(on, short_runs); }
  // See native_packer.
  bool set_encryption(byte_view key, std::string_view cipher) { return output_.packer().set_encryption(key, cipher); }

  // After a failure the error code says "Network".
  virtual bool start(const ts_udp_start_options& options);
  // Also unlinks the data handler.
  bool stop() override;
  void set_error_if_idle(data_error error);

  bool handleReceive(const received_datagram& datagram) final;

  ts_injector& injector() { return injector_; }
  bool send_direct(byte_view stream, const host_and_port& /*to*/) override { return injector_.send_direct(stream); }

  source_type get_source_type() const override;
  bool is_encrypted() const override { return output_.packer().encrypts() || data_source::is_encrypted(); }
  // "[address:]port[@interface]", with the group's address or else the sender's, and the port that we listen on.
  std::string get_remote_address() const override;
  // The group's address, or else the sender's.
  std::string get_local_address() const override;
  std::string get_local_info() const override { return binding_.load().device; }
  std::string get_local_nic() const override { return binding_.load().local_interface; }
  std::uint16_t get_local_port() const override { return binding_.load().port; }

  // It does not wait for source_lock: while another thread holds that, it repeats its last answer.
  std::optional<source_statistics> get_statistics() final;
  bool reset_statistics() override;
  // These take source_lock.
  std::uint64_t get_restarts() const;
  // RTP packets that were dropped because they came from a sender that is not followed, or held no transport stream.
  virtual std::uint64_t get_stray_packets() const;
  ipg_summary get_ipg();
  ipg_histogram get_ipg_histogram() const;

 protected:
  struct binding {
    std::string group = "0.0.0.0";  // Empty once started for unicast.
    std::string local_interface = "0.0.0.0";
    std::string device;
    std::uint16_t port = 0;
  };

  // Everything from here on is used under source_lock.

  // The media port first.
  virtual std::vector<std::uint16_t> listening_ports(std::uint16_t media_port) const;
  // Before the unicast network opens its sockets, and so before any datagram.
  virtual void prepare_network(UDPNetwork& /*network*/) {}
  // A datagram of permitted size.
  virtual bool handlePacket(const input_datagram& datagram);
  bool filter_rtp_packet(const buffer_ptr& packet, std::optional<std::uint32_t> packet_time) override;
  virtual source_statistics measure_statistics();

  std::optional<RTP_header> check_rtp(const input_datagram& datagram);
  // For a media packet that has passed check_rtp: what is to be handled of the sender that is followed (see
  // rtp_sender_gate), until the next call.
  std::span<const input_datagram> admit_sender(const input_datagram& datagram, const RTP_header& header);
  // For a parity packet that has passed check_rtp (see rtp_sender_gate::admit_parity).
  bool admits_parity(const input_datagram& datagram) { return gate_.admit_parity(datagram.origin); }
  // When a sender is taken, before its first packet is handled.
  virtual void on_sender_taken(const udp_endpoint& /*origin*/) {}
  // When the followed sender goes on from another port (see rtp_sender_gate), before the packet from there is handled.
  virtual void on_sender_moved(const udp_endpoint& /*origin*/) {}
  // Where the media of the followed sender comes from.
  const std::optional<udp_endpoint>& followed_sender() const { return gate_.sender(); }
  // For a packet that has passed check_rtp.
  void accept_rtp(const input_datagram& datagram, const RTP_header& header, bool already_ordered);
  // A buffer of stream, on its way to the handler.
  bool filter_ready_packet(const buffer_ptr& stream, const packet_times& times);

  asio::io_context& io() const { return io_; }
  // At most one of them is set, and neither while the source is stopped.
  const std::shared_ptr<UDPNetwork>& network() const { return network_; }
  const std::shared_ptr<MulticastNetwork>& multicast_network() const { return multicast_network_; }
  std::shared_ptr<UDPNetworkHandler> handler_reference();
  std::uint32_t effective_mtu() const { return mtu_ == 0 ? buffer_bytes : mtu_; }
  void forget_sender() { senders_.forget(); }
  arrival_timing& timing() { return timing_; }
  input_counters& counters() { return meter_.counters(); }
  std::uint64_t fec_packets_received() const;

  // Any thread may call these.
  media_sender sender() const { return senders_.current(); }
  // An IPv4 sender of a dual-stack socket is shown as IPv4.
  std::string sender_address() const;
  binding get_binding() const { return binding_.load(); }
  // Appends "@" and the local interface, unless that is any.
  std::string with_local_interface(std::string text) const;

 private:
  void choose_pool(std::shared_ptr<chunked_buffer_pool> pool);
  bool start_w_ports(const std::vector<std::uint16_t>& ports, const ts_udp_start_options& options);
  bool start_multicast(const std::vector<std::uint16_t>& ports, const ts_udp_start_options& options);
  bool start_unicast(const std::vector<std::uint16_t>& ports, const ts_udp_start_options& options);
  void stop_networks();

  bool fits_mtu(const received_datagram& datagram) const;
  bool handle_plain_datagram(const input_datagram& datagram);

  void on_stream_restart() override { timing_.reset_clock(); }
  std::unique_ptr<pro_mpeg_receiver_fec> make_fec_receiver() override;

  const counted_object counted_;
  asio::io_context& io_;
  const ts_udp_settings settings_;
  std::uint32_t mtu_ = 0;
  guarded<binding> binding_;
  std::shared_ptr<UDPNetwork> network_;
  std::shared_ptr<MulticastNetwork> multicast_network_;
  bool receiving_ = false;

  sender_watch senders_{*this};
  rtp_checker checker_{*this, settings_.mode};
  rtp_sender_gate gate_;
  arrival_timing timing_{*this, settings_.dejitter_latency_ms};
  input_meter meter_{*this, settings_.output_checks};
  guarded<source_statistics> last_statistics_;
  rtp_stage rtp_{*this, settings_, meter_, *this};
  ts_output output_{*this, meter_, settings_.output_checks};
  ts_injector injector_{*this, output_};
  // Made and ended with the input, ready to pace by RTP timestamps. The output paces by PCR, so nothing goes in.
  timestamp_smoother timestamps_{{.latency_ms = 100, .max_queued = 100, .use_window = true}};
};

}  // namespace ulvo
