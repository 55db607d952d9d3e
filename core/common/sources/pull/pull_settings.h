// What a pull source is built with, what it asks the server for, and where it starts.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/fec_settings.h"
#include "foundation/text/ulvo_guid.h"
#include "sources/native/network_source_settings.h"

namespace ulvo {

class UDPNetwork;
class pull_source_handler;
class worker_thread;

struct pull_source_settings {
  network_source_settings source;  // Its max_datagram is taken from `mtu`.
  std::string stream_name;
  pull_source_handler* adaptive_handler = nullptr;  // Without one an adaptive stream is a failure.
  // Shared by the sources of one owner, so that no connection has the SSRC of the one before. May be null.
  std::shared_ptr<std::atomic<std::uint32_t>> last_ssrc;
  fec_settings fec;
  std::optional<std::uint8_t> fixed_fec_type;  // Expect this, whatever the server's reply says.
  int max_attempts = 3;                        // Redirects to follow.
  std::uint16_t mtu = 0;                       // 0 for 1500.
  std::uint32_t min_receive_buffer = 1024 * 1024;
  bool report_source_flag = false;
};

struct pull_request_params {
  node_guid client_id;
  std::string unique_id;
  std::string ui_id;
  session_guid session_id;  // The stream's password.
  peer_params peer;
  bool require_source_info = false;  // Fail if the server has no such stream yet, rather than wait for it.
  std::string local_nic;
  std::string alt_local_nic;
  std::uint16_t local_port = 0;
  bool on_demand = false;    // A download.
  bool progressive = false;  // We can store and seek on-demand content, should the stream be that.
  std::int32_t request_value = -1;
  std::uint64_t request_size = 0;
  std::uint64_t request_bitrate = 0;
  std::uint16_t payload_size = 1420;
  std::uint64_t sync_value = 0;
  bool arq = true;
  bool arq_mode = false;  // Ask for a lost packet at once, without giving FEC its chance.
  bool autodtls = true;
};

// Tells the server that this pull is a rendition which is to take over from the connection called `name`.
struct adaptive_rendition {
  std::string name;
  std::uint32_t kind = 0;
  std::uint32_t index = 1;
};

struct pull_start {
  std::shared_ptr<UDPNetwork> network;  // Not started yet.
  std::string host;
  std::uint16_t port = 0;
  std::uint32_t ssrc = 0;  // 0 takes the tick count.
  bool start_option = true;
  bool notifications_off = false;   // A failure of start itself is not reported to the status handler.
  worker_thread* worker = nullptr;  // Polls the sockets of multicast reception, if given.
};

}  // namespace ulvo
