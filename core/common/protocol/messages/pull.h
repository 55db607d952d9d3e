// V2_PULL_SOURCE_2, with which a client asks a server for a stream, and V2_CHANGE_SOURCE_2, which moves an open
// connection to another stream or position.
//
//   pull:    pull_source_2_msg [pull_extra_block] pull_source_info [pull_tail_block]
//   change:  pull_source_2_msg [pull_extra_block]
//   reply:   pull_source_2_reply, then by its status
//     accepted:    [source_info [source_extra] [pair_block] [position_block]] [address_record] [reply_value]
//     redirected:  endpoint_info
//     adaptive:    list_block
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/status/data_error.h"
#include "foundation/text/ulvo_guid.h"
#include "protocol/messages/message_header.h"
#include "protocol/messages/recovery_parameters.h"
#include "protocol/messages/version_info.h"

namespace ulvo {

struct pull_source_2_msg {
  message_header header{message_id::V2_PULL_SOURCE_2};
  std::uint32_t application = 0;
  node_guid client_id;
  session_guid session;
  std::uint32_t request_time_ms = 0;  // The reply echoes it.
  std::uint8_t redirect_count = 0;
  bool client_flag = false;      // This client always sets it.
  bool has_extra_block = false;  // For on-demand and progressive requests.
  bool start_option = false;
  bool reserved_flag = false;
  bool arq_off = false;
  param_block params;
  std::string stream_name;
  std::vector<std::uint8_t> public_key;  // For the secret that wraps the content key; empty in a change.
  std::uint16_t local_port = 0;
  std::uint32_t ssrc = 0;

  static void layout(auto& io, auto& self) {
    io.header(self.header);
    io.fields(self.application, self.client_id, self.session, self.request_time_ms, self.redirect_count);
    io.flags(self.client_flag, self.has_extra_block, self.start_option, self.reserved_flag, self.arq_off);
    io.fields(self.params, self.stream_name, self.public_key, self.local_port, self.ssrc);
  }
};

enum class pull_kind : std::uint8_t { none = 0, progressive = 1, on_demand = 2 };

// What the start position of a request means.
enum class pull_mode : std::uint8_t { none = 0, byte_offset = 1, resume_position = 2 };

struct pull_extra_block {
  static constexpr std::uint64_t to_the_end = 0xFFFF'FFFF'FFFF'FFFF;

  pull_kind kind = pull_kind::none;
  pull_mode mode = pull_mode::none;
  std::uint64_t position = 0;
  std::uint32_t limit = 0;
  std::uint16_t payload_size = 0;
  std::uint64_t bitrate = 0;
  std::uint64_t byte_count = 0;
  std::uint32_t packet_count = 0;
  std::uint64_t end = to_the_end;

  static void layout(auto& io, auto& self) {
    io.block();
    io.fields(self.kind, self.mode, self.position, self.limit, self.payload_size, self.bitrate, self.byte_count,
              self.packet_count, self.end);
  }
};

// The client's description of itself. Like any block it holds at most 255 bytes: see shorten_identifiers.
struct pull_source_info {
  std::string label;
  fec_settings receive_fec;
  bool fec_wanted = false;
  bool has_tail_block = false;
  bool keepalive_refresh = false;  // The request is repeated after a peer-to-peer keep-alive.
  bool report_source = false;
  std::string unique_id;
  std::string ui_id;
  std::string brand;
  version_info version;
  std::uint32_t latency_mode = 2;  // Static latency.
  fec_settings fec;
  std::uint32_t rendition_kind = 0;
  std::string rendition_name;
  std::uint32_t rendition_index = 1;
  std::uint64_t sync_value = 0;
  std::uint16_t mtu = 0;

  // Cuts unique_id and ui_id, the longer one first, until the block fits. The other texts are left alone, so
  // writing can still fail. Call it when everything is filled in.
  void shorten_identifiers();

  static void layout(auto& io, auto& self) {
    io.block();
    io.fields(self.label, self.receive_fec);
    io.flags(self.fec_wanted, self.has_tail_block, self.keepalive_refresh, self.report_source);
    io.fields(self.unique_id, self.ui_id, self.brand, self.version, self.latency_mode, self.fec, self.rendition_kind,
              self.rendition_name, self.rendition_index, self.sync_value, self.mtu);
  }
};

struct pull_tail_block {
  pull_mode mode = pull_mode::none;
  std::uint64_t position = 0;
  std::uint16_t payload_size = 0;

  static void layout(auto& io, auto& self) {
    io.block();
    io.fields(self.mode, self.position, self.payload_size);
  }
};

struct pull_source_2_reply {
  // The fec_8bit flag of an earlier server counts as clear.
  static constexpr std::uint16_t first_build_with_fec_flag = 9200;

  reply_header header{message_id::V2_PULL_SOURCE_2};
  std::uint16_t server_build = this_build;
  std::uint32_t ssrc = 0;
  std::uint32_t request_time_ms = 0;
  bool has_source_info = false;
  bool has_multicast_address = false;
  bool change_supported = false;
  bool fec_8bit = false;
  std::uint32_t latency_ms = 0;
  std::vector<std::uint8_t> public_key;

  // The extended form.
  std::uint32_t application = 255;
  std::string server_text;
  bool server_flag = false;
  std::string brand{this_brand};
  version_info version = version_info::current();
  std::uint8_t fec_type = 0;                          // 0 for none.
  std::optional<param_block> params = param_block{};  // Overrides latency_ms.
  data_error error = data_error::none;                // Overrides the error that the status stands for.

  static void layout(auto& io, auto& self) {
    io.forget(self.server_build, self.brand, self.version, self.params);
    io.header(self.header);
    io.fields(self.server_build, self.ssrc, self.request_time_ms);
    io.flags(self.has_source_info, self.has_multicast_address, self.change_supported, self.fec_8bit);
    if (self.server_build < first_build_with_fec_flag) io.assume(self.fec_8bit, false);
    if (self.fec_8bit) io.assume(self.fec_type, fec_type_8bit);
    io.fields(self.latency_ms, self.public_key);
    if (!io.extended()) return;
    io.fields(self.application, self.server_text);
    io.flags(self.server_flag);
    io.fields(self.brand, self.version, self.fec_type, self.params, self.error);
  }
};

// The renditions of an adaptive stream.
struct list_block {
  std::vector<std::uint32_t> bitrates;
  std::vector<std::uint32_t> second_values;
  bool flag = false;
  std::vector<std::string> names;

  static void layout(auto& io, auto& self) {
    io.block();
    io.fields(self.bitrates, self.second_values);
    io.flags(self.flag);
    io.fields(self.names);
  }
};

}  // namespace ulvo
