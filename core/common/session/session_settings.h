// What a session is built with, and what it connects to.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/fec_settings.h"
#include "foundation/text/ulvo_guid.h"
#include "network/udp/custom_io.h"
#include "protocol/messages/pull.h"
#include "sources/native/peer_params.h"

namespace ulvo {

class chunked_buffer_pool;
class Corva_client_handler;

// One encoding of a stream that the server has in several.
struct rendition {
  std::string name;
  std::uint64_t bitrate = 0;
};

struct adaptive_settings {
  std::uint32_t max_bitrate = 0;  // 0 for no limit.
  std::uint32_t initial_bitrate = 0;
  // Step down when repairs are left with no more time than this. Negative for half the latency.
  std::int32_t down_threshold_ms = -1;
};

struct client_session_settings {
  Corva_client_handler* handler = nullptr;  // May be null; otherwise it must outlive the session.
  // Shared by the sessions of one owner, so that no connection has the SSRC of the one before. May be null.
  std::shared_ptr<std::atomic<std::uint32_t>> last_ssrc;
  std::shared_ptr<chunked_buffer_pool> pool;  // May be null.
  fec_settings fec;
  bool migration_enabled = true;
  std::int32_t frames_capacity = 0;  // Of the reader's queue; 0 for the least.
  adaptive_settings adaptive;
  bool reader_flag = false;  // Handed back with every frame.
};

// The second group means nothing to a download.
struct client_session_params {
  node_guid client_id;
  std::string unique_id;
  std::string ui_id;
  session_guid session_id;  // The stream's password.
  peer_params peer;
  std::string host;
  std::uint16_t port = 2077;
  std::string local_nic;
  std::uint16_t local_port = 0;
  bool no_certificate_check = false;
  std::uint64_t request_position = 0;  // Where to resume, or the byte at which a download starts.

  pull_mode request_mode = pull_mode::none;
  bool start_option = true;
  // Join the renditions of an adaptive stream in the packets offered to on_raw_data too, and serve the source faster.
  bool adaptive_output = false;
  std::shared_ptr<const custom_io_params> custom_io;  // Takes the place of a socket, if complete.
  bool dtls = false;                                  // Refuse a server that does not speak it.
  std::string dtls_ciphers;
  bool arq = true;
  bool arq_mode = false;
};

// Where to send a transport stream instead of queueing it for the reader.
struct ts_output_settings {
  std::string host;
  std::uint16_t port = 0;
  std::string local_address;  // Empty for any.
  std::string record_prefix;  // The start of the recordings' file names; empty for no recording.
};

}  // namespace ulvo
