// All that surrounds one connection: its worker, driven by hand on the manual clock, its buffers, a custom I/O in
// place of the socket, and an owner that accepts whatever is reported.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/buffer/chunked_buffer_pool.h"
#include "foundation/thread/worker_thread.h"
#include "fuzz/support/fuzz_target.h"
#include "network/udp/custom_io.h"
#include "session/session_handlers.h"
#include "support/manual_clock.h"

namespace ulvo::fuzz {

// The key of the corpus's streams that are encrypted with a configured one.
inline constexpr const char* stream_cipher = "aes128";
inline constexpr const char* stream_key = "000102030405060708090a0b0c0d0e0f";

// An exception that the worker has to catch is a finding.
class connection_rig final : public client_session_handler, public Corva_client_handler {
 public:
  // A verbose log formats more of what the peer sent, but slows the run.
  explicit connection_rig(bool verbose_log);
  ~connection_rig() override;

  worker_thread& worker() { return *worker_; }
  const std::shared_ptr<chunked_buffer_pool>& pool() const { return pool_; }
  custom_io_params custom_io();

  // Runs the timers that fall due.
  void wait(std::int32_t duration_ms);
  // Through the custom I/O, from this port of the loopback address.
  void deliver(byte_view datagram, std::uint16_t sender_port);

  // Whether the connection has asked to be disconnected.
  bool failed() const { return failed_; }

 private:
  static int read_datagram(void* rig, void* data, int capacity, void* sender, void* argument);

  void connect_failed(data_error) override { failed_ = true; }
  void on_resume_point(bool, std::int32_t) override {}
  void on_seek_done() override {}
  void on_download_connected(bool) override {}
  void on_connection_status(connection_status) override {}
  void on_stream_info(const source_stream_info&, bool) override {}
  void on_stream_info_cleared() override {}
  void on_bitrate_changed(std::int32_t, std::uint32_t, const std::string&) override {}
  bool on_raw_data(const buffer_ptr&, bool, bool, std::int32_t) override { return false; }

  testing::manual_clock clock_;
  std::shared_ptr<chunked_buffer_pool> pool_;
  std::shared_ptr<worker_thread> worker_;
  byte_view waiting_;
  std::uint16_t sender_port_ = 0;
  bool failed_ = false;
};

// Reads all that is ready, as the application would.
template <typename NextFrame>
void drain(NextFrame next_frame) {
  while (const buffer_ptr frame = next_frame().buffer) touch(frame.bytes());
}

}  // namespace ulvo::fuzz
