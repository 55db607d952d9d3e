// A process that serves a clip over and over, by one of the routes that a stream can take.
#pragma once

#include <array>
#include <atomic>
#include <string>

#include "support/forked_process.h"
#include "support/sender/octets.h"

namespace ulvo::bench {

using testing::octet_view;

struct route {
  const char* name;
  bool rist = false;
  bool aes_and_fec = false;
  bool dtls = false;
};

inline constexpr std::array routes = {
    route{.name = "native"},
    route{.name = "native with AES and FEC", .aes_and_fec = true},
    route{.name = "native in DTLS", .dtls = true},
    route{.name = "RIST", .rist = true},
};

// `bursts` takes the soak's heavy loss and its bursts in turns, three times as fast, for hunting a fault of theirs.
enum class network { clean, changing, bursts };

class clip_sender {
 public:
  static constexpr std::uint64_t bitrate = 4'000'000;

  // The seed chooses which datagrams the link loses.
  clip_sender(const route& way, octet_view clip, network link, std::uint64_t seed = 1);

  std::string url() const;

 private:
  bool rist_;
  shared<std::atomic<std::uint16_t>> port_;
  forked_process process_;
};

}  // namespace ulvo::bench
