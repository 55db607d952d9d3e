// V2_PUSH_SOURCE and its variants, with which a sender offers a stream to a listener, and V2_P2P_TARGET, which
// tells a peer where to send a stream directly.
//
//   push:   push_source_msg source_info source_extra [peer_record]
//   reply:  push_source_reply, then [accept_info] when accepted or endpoint_info when redirected
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text/ulvo_guid.h"
#include "protocol/messages/message_header.h"
#include "protocol/messages/recovery_parameters.h"
#include "protocol/messages/version_info.h"

namespace ulvo {

// Whether a request with this identifier is a push_source_msg.
constexpr bool is_push_request(message_id id) {
  using enum message_id;
  return id == V2_PUSH_SOURCE || id == V2_MSG_217 || id == V2_MSG_218 || id == V2_MSG_223 || id == V2_MSG_224;
}

struct push_source_msg {
  message_header header{message_id::V2_PUSH_SOURCE};
  std::uint32_t application = 0;
  node_guid node_id;
  session_guid session;
  bool sender_flag = false;
  bool unsupported_kind = false;  // A kind of push that this receiver does not take.
  bool start_option = false;
  bool stop_on_drop = false;
  bool arq_off = false;
  param_block params;
  std::string stream_name;
  std::vector<std::uint8_t> public_key;  // Offers to agree a content key.
  std::uint16_t start_value = 0;
  std::string text;
  bool has_peer_record = false;
  bool has_multiplex_count = false;  // Also means that the pusher uses 16-bit SSRCs.
  bool p2p_connected = false;
  bool reserved_flag = false;
  bool high_bitrate = false;
  fec_settings fec;
  std::string brand{this_brand};
  std::uint32_t multiplex_count = 0;
  version_info version = version_info::current();

  static void layout(auto& io, auto& self) {
    io.forget(self.brand, self.version);
    io.assume(self.fec, fec_with_overhead(0, fec_type_8bit));
    io.header(self.header);
    io.fields(self.application, self.node_id, self.session);
    io.flags(self.sender_flag, self.unsupported_kind, self.start_option, self.stop_on_drop, self.arq_off);
    io.fields(self.params, self.stream_name, self.public_key, self.start_value, self.text);
    io.constant(std::uint32_t{2});
    io.flags(self.has_peer_record, self.has_multiplex_count, self.p2p_connected, self.reserved_flag, self.high_bitrate);
    io.fields(self.fec, self.brand, self.multiplex_count, self.version);
  }
};

// It carries V2_PUSH_SOURCE whichever variant it answers.
struct push_source_reply {
  reply_header header{message_id::V2_PUSH_SOURCE};
  std::uint16_t build = this_build;
  node_guid node_id;
  std::uint32_t ssrc = 0;
  bool has_accept_info = false;
  std::vector<std::uint8_t> public_key;

  // The extended form, for pushers of first_build_with_extended_replies or later.
  std::string text;
  bool has_extra = false;  // The listener's owner accepted with extra bytes of its own.
  std::uint32_t application = this_application;
  std::optional<fec_settings> fec = fec_settings{};
  std::string brand{this_brand};
  version_info version = version_info::current();
  std::optional<param_block> params = param_block{};
  std::uint16_t mtu = 0;  // 0 for none.

  static void layout(auto& io, auto& self) {
    io.forget(self.build, self.application, self.fec, self.brand, self.version, self.params);
    io.header(self.header);
    io.fields(self.build, self.node_id, self.ssrc);
    io.flags(self.has_accept_info);
    io.fields(self.public_key);
    if (!io.extended()) return;
    io.fields(self.text);
    io.flags(self.has_extra);
    io.fields(self.application, self.fec, self.brand, self.version, self.params, self.mtu);
  }
};

struct p2p_target_msg {
  message_header header{message_id::V2_P2P_TARGET};
  std::uint16_t port = 0;
  std::string host;
  std::uint32_t ssrc = 0;
  std::uint32_t latency_ms = 0;
  bool fec_8bit = false;
  bool same_host = false;         // The target is the host that the sender itself talks to.
  std::uint16_t remote_port = 0;  // Counts only with same_host.

  // The extended form.
  std::uint8_t fec_type = 0;
  fec_settings fec;

  static void layout(auto& io, auto& self) {
    io.header(self.header);
    io.fields(self.port, self.host, self.ssrc, self.latency_ms);
    io.flags(self.fec_8bit, self.same_host);
    if (self.fec_8bit) io.assume(self.fec_type, fec_type_8bit);
    io.fields(self.remote_port);
    if (io.extended()) io.fields(self.fec_type, self.fec);
  }
};

}  // namespace ulvo
