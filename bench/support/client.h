// A handle of the C API with a static latency and retransmission. It deletes itself, and its failures are exceptions.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "ulvo.h"

namespace ulvo::bench {

struct client_settings {
  std::chrono::milliseconds latency{};
  std::string aes128_key{};  // In hexadecimal digits.
  bool fec = false;
  bool dtls = false;
};

class client {
 public:
  explicit client(const client_settings& settings);

  void connect(const std::string& url);
  void accept(std::uint16_t port, ulvo_accept_mode mode);

  // The part of `room` that was filled: empty if nothing is waiting, or if an accepted sender has yet to come.
  std::span<const std::uint8_t> read(std::span<std::uint8_t> room);
  // Whether the library marked the bytes of the last read as following a gap.
  bool last_read_followed_gap() const { return after_gap_; }

  struct figures {
    ulvo_connection_statistics connection;
    ulvo_network_statistics network;
    ulvo_error_correction_statistics repairs;
  };
  figures statistics() const;
  ulvo_error_correction_statistics repairs() const { return statistics().repairs; }

 private:
  std::unique_ptr<ulvo_handle, decltype(&ulvo_delete_connection_handle)> handle_;
  bool dtls_;
  bool awaits_sender_ = false;
  bool after_gap_ = false;
};

}  // namespace ulvo::bench
