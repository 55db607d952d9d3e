// A connection that pulls: builds a session from the client's settings, and starts it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "client/core/client_log_tag.h"
#include "client/core/client_settings.h"
#include "client/core/connection.h"

namespace ulvo {

// What all connections of one client share. The client outlives them.
struct connection_context {
  client_session_handler& owner;
  Corva_client_handler* handler;
  worker_thread& client_thread;
  std::shared_ptr<chunked_buffer_pool> pool;
  std::shared_ptr<std::atomic<std::uint32_t>> last_ssrc;
  const client_log_tag& log_tag;
};

// One of the two connect calls comes first, and once. Even after it has failed there is a session to disconnect.
class session_connection final : public connection {
 public:
  explicit session_connection(connection_context context) : context_(std::move(context)) {}

  bool connect(const client_settings& settings, const connect_request& request,
               std::optional<std::uint64_t> resume_position);
  bool download(const client_settings& settings, const download_request& request);

  output_frame get_frame(bool adaptive) override;
  void disconnect(bool send_message, data_error reason) override { session_->disconnect(send_message, reason); }
  session_statistics get_statistics() const override { return session_->query_statistics(); }
  session_descriptors get_descriptors() const override { return session_->get_descriptors(); }
  std::shared_ptr<ready_queue> output_queue() const override { return session_->output_queue(); }
  bool has_stream_key() const override { return session_->has_stream_key(); }
  std::shared_ptr<client_session> session() const override { return session_; }

 private:
  void make_session(const client_settings& settings, client_session_settings particulars);
  bool configure_output(const client_settings& settings, const char* caller);
  bool connect_rist(const client_settings& settings, const connect_request& request);

  const connection_context context_;
  std::shared_ptr<client_session> session_;
};

}  // namespace ulvo
