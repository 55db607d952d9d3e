/*
 * Holds the parameters of a pull and turns them into the message for a new pull or for a change of
 * stream. Both start from the same message and extra block, but only a pull adds the source
 * information and the tail block. set_params adjusts the caller's values once, and adopt_timing
 * later overwrites the timing with what the server replied, so messages written after that carry
 * the server's latency.
 */
#include "sources/pull/pull_request.h"

#include <algorithm>

#include "foundation/saturated.h"
#include "foundation/time/clock.h"
#include "protocol/encoding/message_io.h"
#include "ts/packet/ts_header.h"

namespace ulvo {
namespace {

constexpr std::int32_t min_on_demand_latency_ms = 4000;
constexpr std::uint16_t change_payload_size = 1420;

pull_source_2_msg make_message(const pull_request& request, const pull_attempt& attempt) {
  const pull_request_params& params = request.params;
  return {.application = this_application,
          .client_id = params.client_id,
          .session = params.session_id,
          .request_time_ms = tick_count_ms(),
          .redirect_count = attempt.number,
          .client_flag = true,
          .has_extra_block = params.on_demand || attempt.progressive,
          .start_option = request.start_option,
          .arq_off = !params.arq,
          .params = {.latency_ms = static_cast<std::uint32_t>(params.peer.max_latency)},
          .stream_name = request.stream_name,
          .public_key = attempt.public_key,
          .local_port = attempt.local_port,
          .ssrc = attempt.ssrc};
}

pull_extra_block make_extra_block(const pull_request& request, std::uint16_t payload_size) {
  const pull_request_params& params = request.params;
  // Rounded up, so that a partly filled last packet counts: 3000 bytes at 1420 each give 4419 /
  // 1420 = 3. A payload size of 0 gives 0 packets instead of a division by zero.
  const std::uint64_t packets = payload_size == 0 ? 0 : (params.request_size + payload_size - 1) / payload_size;
  return {.kind = params.on_demand ? pull_kind::on_demand : pull_kind::progressive,
          .mode = request.mode,
          .position = request.position,
          .limit = static_cast<std::uint32_t>(params.request_value),
          .payload_size = payload_size,
          .bitrate = params.request_bitrate,
          .byte_count = params.request_size,
          .packet_count = static_cast<std::uint32_t>(packets),
          .end = request.end};
}

pull_source_info make_source_info(const pull_request& request, bool keepalive_refresh) {
  pull_source_info info{.receive_fec = request.fec,
                        .fec_wanted = request.fec.enable,
                        .has_tail_block = true,
                        .keepalive_refresh = keepalive_refresh,
                        .report_source = request.report_source,
                        .unique_id = request.params.unique_id,
                        .ui_id = request.params.ui_id,
                        .brand = std::string(this_brand),
                        .version = version_info::current(),
                        .latency_mode = static_cast<std::uint32_t>(request.params.peer.latency_mode),
                        .fec = request.fec,
                        .rendition_kind = request.rendition.kind,
                        .rendition_name = request.rendition.name,
                        .rendition_index = request.rendition.index,
                        .sync_value = request.params.sync_value,
                        .mtu = request.mtu};
  // Only this copy is switched off; fec_wanted and fec still carry the setting as configured.
  info.receive_fec.enable = false;
  info.shorten_identifiers();
  return info;
}

}  // namespace

void pull_request::set_params(const pull_request_params& given) {
  params = given;
  // A latency of 1500 becomes 4000 for on-demand content. The block time below is still limited by
  // the caller's own value, here to 750.
  if (params.on_demand) params.peer.max_latency = std::max(params.peer.max_latency, min_on_demand_latency_ms);
  // Kept apart because adopt_timing overwrites max_latency.
  configured_latency_ms = params.peer.max_latency;
  // A block has to be complete well within the latency to be of any use.
  fec.block_ms = std::min<std::uint32_t>(fec.block_ms, std::max(given.peer.max_latency, 0) / 2);
  if (!params.arq) fec.adaptive = false;
}

void pull_request::adopt_timing(const pull_source_2_reply& reply) {
  // The parameter block, where there is one, takes precedence over the plain field. A block time
  // marked as not set leaves ours unchanged.
  params.peer.max_latency = bounded_latency(reply.params ? reply.params->latency_ms : reply.latency_ms);
  if (reply.params && reply.params->fec_block_ms != param_block::not_set) fec.block_ms = reply.params->fec_block_ms;
}

bool pull_request::write_pull(buffer_ptr& buffer, const pull_attempt& attempt) const {
  const pull_source_2_msg message = make_message(*this, attempt);
  std::optional<pull_extra_block> extra;
  if (message.has_extra_block) extra = make_extra_block(*this, params.payload_size);
  return write_packet(buffer, message, extra, make_source_info(*this, attempt.keepalive_refresh),
                      pull_tail_block{.mode = mode, .position = position, .payload_size = ts_datagram_size});
}

bool pull_request::write_change(buffer_ptr& buffer, const pull_attempt& attempt) const {
  pull_source_2_msg message = make_message(*this, attempt);
  message.header.id = message_id::V2_CHANGE_SOURCE_2;
  // A change needs the block for its new position and end, so it is sent whatever make_message
  // decided.
  message.has_extra_block = true;
  return write_packet(buffer, message, make_extra_block(*this, change_payload_size));
}

// Values too large for the signed type stop at its maximum instead of turning negative:
// 3,000,000,000 becomes 2,147,483,647.
std::int32_t bounded_latency(std::uint32_t latency_ms) { return saturated<std::int32_t>(latency_ms); }

}  // namespace ulvo
