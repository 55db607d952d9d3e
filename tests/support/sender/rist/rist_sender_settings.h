// What a RIST main-profile test sender does, and what it has seen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "support/sender/lossy_link.h"
#include "support/sender/sender_settings.h"

namespace ulvo::testing {

struct rist_framing {
  bool reduced_headers = false;  ///< Used for what is sent, and announced.
  bool gre_sequence = false;
  bool delete_nulls = false;  ///< Only the canonical null packet is deleted, so that the stream comes back exactly.
};

struct rist_sender_settings {
  octets content{};        ///< Whole transport-stream packets. Every receiver gets it from the first byte.
  std::size_t passes = 1;  ///< How often the content is played.
  double bitrate = 2'000'000;
  std::string host = "127.0.0.1";
  std::uint16_t push_port = 0;   ///< Set, the sender pushes to this port of `host`; otherwise it serves pulls there.
  std::uint16_t local_port = 0;  ///< The port it sends from and serves on; 0 lets the system choose.
  rist_framing framing{};
  std::uint16_t first_sequence = 65'500;
  /// Chance spares the greeting, the first payload and the last 50, whose loss no receiver could tell.
  link_conditions to_receiver{};
  link_conditions from_receiver{};
  std::optional<sender_dtls> dtls{};  ///< A push is the client.
};

struct rist_sender_record {
  std::uint64_t payloads = 0;  ///< Sent for the first time.
  std::uint64_t resends = 0;
  std::uint64_t deleted_nulls = 0;
  // From the receiver:
  std::uint64_t keep_alives = 0;
  std::uint64_t farewells = 0;
  std::uint64_t full_headers = 0;
  std::uint64_t reduced_headers = 0;
  std::uint64_t report_blocks = 0;  ///< About our stream, and answering one of our reports.
  std::uint64_t malformed = 0;
};

}  // namespace ulvo::testing
