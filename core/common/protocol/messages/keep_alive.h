// The keep-alive with which a receiver shows that it is there and reports how the stream arrives, and the sender's
// reply. V2_P2P_KEEP_ALIVE uses the same two records under its own identifier.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "protocol/messages/message_header.h"
#include "protocol/messages/pid_count_delta.h"
#include "protocol/messages/statistics_blocks.h"

namespace ulvo {

// What both kinds of keep-alive say.
struct reception_report {
  receive_statistics receive;
  recovery_statistics recovery;
  fec_statistics fec;
  std::uint8_t flow = 0;                 // The low byte of the flow-control value.
  std::uint32_t stream_time = 0;         // The receiver's estimate of the sender's 90 kHz clock.
  std::uint32_t last_good_sequence = 0;  // Up to here the receiver holds every packet.

  static void layout(auto& io, auto& self) {
    io.fields(self.receive, self.recovery, self.fec, self.flow, self.stream_time, self.last_good_sequence);
  }
};

struct keep_alive_2_msg {
  message_header header{message_id::V2_KEEP_ALIVE_2};
  reception_report report;
  pid_count_delta pid_counts;

  static void layout(auto& io, auto& self) {
    io.header(self.header);
    io.fields(self.report, self.pid_counts);
  }
};

// The report of one link of a bonded push, sent on the channel of the whole stream.
struct alt_keep_alive_msg {
  message_header header{message_id::V2_ALT_KEEP_ALIVE};
  reception_report report;
  std::string link_name;

  static void layout(auto& io, auto& self) {
    io.header(self.header);
    io.fields(self.report, self.link_name);
  }
};

struct keep_alive_2_reply {
  reply_header header{message_id::V2_KEEP_ALIVE_2};
  peer_connection_statistics connection;
  peer_network_statistics network;
  peer_summary_statistics summary;
  std::array<std::uint8_t, 4> server_values{};
  pid_count_delta pid_counts;

  static void layout(auto& io, auto& self) {
    io.header(self.header);
    io.fields(self.connection, self.network, self.summary, self.server_values, self.pid_counts);
  }
};

}  // namespace ulvo
