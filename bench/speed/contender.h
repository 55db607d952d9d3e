// A way to carry the stream: a receiver to measure, and a sender that speaks its protocol.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

namespace ulvo::bench {

inline constexpr std::chrono::milliseconds default_latency{500};

// One end listens on `port` of the loopback address, and the other calls the link at its own `port`.
struct end_settings {
  std::uint16_t port = 0;
  std::uint64_t bitrate = 0;
  std::chrono::milliseconds round_trip{};
  std::chrono::milliseconds latency{};
  const std::atomic<bool>& receivers_made;  // Shared between the processes.
};

class stream_receiver {
 public:
  virtual ~stream_receiver() = default;

  // Whole payloads, valid until the next call; none if none is waiting. It never waits.
  virtual std::span<const std::uint8_t> read() = 0;
};

struct contender {
  const char* name;
  void (*send_for_ever)(const end_settings& settings);
  std::unique_ptr<stream_receiver> (*make_receiver)(const end_settings& settings);
  bool receiver_listens = false;
};

extern const contender ulvo_native;
extern const contender ulvo_native_aes;
extern const contender ulvo_rist_accept;
extern const contender libsrt;
extern const contender librist;
extern const contender bare_socket;

template <class Receiver>
std::unique_ptr<stream_receiver> make_receiver(const end_settings& settings) {
  return std::make_unique<Receiver>(settings);
}

}  // namespace ulvo::bench
