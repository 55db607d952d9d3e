// Waits for one pushed stream, native or RIST, and gives it the output of a pulled connection: a ready queue for the
// reader, and the same reports to the client's event handler and to the owner.
//
// It is configured, started and stopped on the client thread, so that no datagram meets it half built. Any thread may
// call the queries.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "client/core/connection.h"
#include "client/listener/listener_config.h"
#include "network/udp/shared_slot.h"
#include "protocol/acceptor/simple_acceptor_interface.h"
#include "session/queue/ready_queue.h"
#include "sources/guarded.h"
#include "sources/push/push_acceptor.h"

namespace ulvo {

class ulvo_single_stream_listener final : public connection,
                                          private push_acceptor_handler,
                                          private ready_queue_handler,
                                          private data_source_data_handler,
                                          private network_source_status_handler {
 public:
  // All three must outlive the listener. The thread has to be in busy-poll mode.
  ulvo_single_stream_listener(Corva_client_handler& status_handler, client_session_handler& owner,
                              worker_thread& client_thread);
  ~ulvo_single_stream_listener() override;

  bool config(const single_stream_listener_config& config);
  // The owner reports "connecting" after it, once it holds the listener.
  bool start(std::shared_ptr<chunked_buffer_pool> pool, accept_mode mode);
  // The sender is not told.
  void stop();

  // connection
  output_frame get_frame(bool adaptive) override;
  void disconnect(bool /*send_message*/, data_error /*reason*/) override { stop(); }
  session_statistics get_statistics() const override;
  session_descriptors get_descriptors() const override;
  std::shared_ptr<ready_queue> output_queue() const override { return output_queue_.load(); }
  bool has_stream_key() const override { return auto_decryption_; }

  std::optional<source_stream_info> get_source_stream_info() const { return stream_info_.load(); }

 private:
  // push_acceptor_handler
  data_error on_push_can_accept(const push_offer& offer, push_accept_record& terms) override;
  bool on_push_accepted(std::shared_ptr<network_source> source) override;

  // ready_queue_handler
  bool on_ready_buffer(const delayed_buffer& packet, bool frame_flag, bool end_of_file) override;
  void on_speed_update(double factor) override;
  void on_frames_available() override;

  // data_source_data_handler
  bool on_data_source_new_data(const delivery& data) override;
  bool on_data_source_new_info(std::shared_ptr<data_source> source,
                               const std::optional<source_description>& description) override;
  void on_data_source_alert(std::shared_ptr<data_source> source, stream_health alert, bool raised) override;

  // network_source_status_handler
  void on_network_source_fatal_error(std::shared_ptr<data_source> source) override;
  void on_network_source_status_forward2(std::int64_t first, std::int64_t second, std::int64_t third) override;
  void on_network_source_status_forward3(std::int64_t first, std::int64_t second, std::int64_t third) override;

  bool start_native();
  bool start_rist();
  void listen_again(const std::shared_ptr<data_source>& gone);
  bool is_rist() const { return mode_ != accept_mode::native_push; }
  void end_source(data_error reason);

  // Null when the forwarding host does not resolve, or no socket opens for it.
  // A RIST input gives no description to tell whether its stream is transport stream.
  std::shared_ptr<ready_queue> make_output_queue(bool transport_stream);
  bool set_up_decryption(ready_queue& queue, const data_source& source);

  void report_connected(const source_stream_info& info);

  Corva_client_handler& status_handler_;
  client_session_handler& owner_;
  worker_thread& client_thread_;

  single_stream_listener_config config_;
  accept_mode mode_ = accept_mode::native_push;
  std::shared_ptr<chunked_buffer_pool> pool_;
  push_acceptor_2 acceptor_;
  std::shared_ptr<simple_acceptor_interface> acceptor_interface_;
  bool connected_reported_ = false;

  guarded<std::shared_ptr<data_source>> source_;
  shared_slot<ready_queue> output_queue_;
  // For the two that ask with every packet: the source's deliveries and the reader.
  shared_slot<ready_queue>::view delivery_queue_{output_queue_};
  shared_slot<ready_queue>::view reader_queue_{output_queue_};
  guarded<std::optional<source_stream_info>> stream_info_;
  std::atomic<int> socket_ = 0;
  std::atomic<bool> auto_decryption_ = false;
  // Jobs on the client thread look here to see whether the listener is still there.
  const std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

}  // namespace ulvo
