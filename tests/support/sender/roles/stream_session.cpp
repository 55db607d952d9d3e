/*
 * Runs at most one media flow for a receiver and alters it as that receiver's requests ask.
 * `start` puts a flow in place, repeated calls of `advance` send from it, and `answer` turns a
 * request into a change of state and a reply. Holding and pausing are separate flags, and either
 * one makes the flow rest. A seek starts a new flow from a copy of the old plan, whereas a
 * migration continues the existing one. `describe` and `hand_over_at` use the flow unchecked, so
 * it must be running when they are called.
 */
#include "support/sender/roles/stream_session.h"

#include <algorithm>
#include <utility>

#include "support/sender/control_messages.h"

namespace ulvo::testing::sending {
namespace {

using std::chrono::steady_clock;

// Other positions are in hundredths of a percent, and land on the start of a segment.
std::uint64_t seek_offset(const seen_seek& seek, const flow_plan& plan) {
  constexpr std::int64_t whole = 10'000;
  const std::uint64_t size = plan.content->size();
  // A byte position is capped at the size but not rounded to a segment.
  if (seek.mode == position_in_bytes) return std::min(seek.position, size);
  // A position too large for the signed type turns negative in the cast and is clamped to 0.
  const std::int64_t share = std::clamp<std::int64_t>(static_cast<std::int64_t>(seek.position), 0, whole);
  // Multiplying first keeps the fraction: position 2,500 in 1,000,000 bytes gives 250,000, and
  // with payloads of 1316 bytes the next line lowers that to 248,724, the start of segment 189.
  const std::uint64_t offset = size * static_cast<std::uint64_t>(share) / whole;
  return offset - offset % plan.payload_size;
}

}  // namespace

stream_session::stream_session(sender_context& context, control_channel& channel, media_sink send)
    : context_(context), channel_(channel), send_(std::move(send)) {}

// Neither `held_` nor `paused_` is reset here, so a seek during a pause stays paused; `end` clears
// both.
void stream_session::start(flow_plan plan) {
  // A pending notice would name the last packet of the flow that is being replaced.
  channel_.withdraw(sender_message::last_packet);
  channel_.set_ssrc(plan.ssrc);
  // Also undoes what an earlier `hand_over_at` chose.
  announce_end_ = context_.settings.media.announce_end;
  flow_.emplace(context_, std::move(plan), steady_clock::now());
}

void stream_session::end() {
  channel_.withdraw(sender_message::last_packet);
  flow_.reset();
  held_ = paused_ = false;
}

stream_description stream_session::describe() const {
  const flow_plan& plan = flow_->plan();
  stream_description description = plan.content->describe(plan.payload_size, plan.wide_requests);
  // Taken from the flow rather than its plan, so a description made in mid-stream names the packet
  // that comes next.
  description.next_sequence = flow_->next_sequence();
  description.first_pts = plan.first_pts;
  if (!plan.key_wrapping_secret.empty()) {
    // Each call draws a new IV and wraps the same key again, so two descriptions of one flow
    // differ. The IV must be filled before `wrap_key` reads it.
    description.key_iv = random_octets(iv_size);
    description.wrapped_key = wrap_key(plan.key.bytes, plan.key_wrapping_secret, description.key_iv);
  }
  return description;
}

void stream_session::announce() {
  if (!flow_) return;
  // Set before sending: if the callback ran within `send`, setting it afterwards would hold the
  // flow for good.
  held_ = true;
  // The callback ignores its argument, so a missing reply releases the flow just as a reply does.
  // It captures `this`, so the session must still exist whenever it runs.
  channel_.send(source_update_request(describe(), context_.settings.version), reply_wanted::insist,
                [this](const std::optional<seen_message>&) { held_ = false; });
}

void stream_session::hand_over_at(std::uint64_t offset, bool announce_end) {
  flow_->stop_at(offset);
  announce_end_ = announce_end;
}

// Lifts the stop and returns to the configured end notice. Does no harm when the flow has already
// ended.
void stream_session::cancel_handover() {
  if (flow_) flow_->stop_at(std::nullopt);
  announce_end_ = context_.settings.media.announce_end;
}

// Cases that build their own reply return at once; those that break share the plain ok at the
// bottom, even when there was no flow to act on.
octets stream_session::answer(const seen_message& request, std::chrono::microseconds round_trip) {
  switch (request.id) {
    case sender_message::keep_alive:
    case sender_message::peer_keep_alive: return answer_keep_alive(request, round_trip);
    case sender_message::seek: return seek(read_seek(request));
    case sender_message::migrate: return migrate(read_migration(request));
    case sender_message::pause: paused_ = true; break;
    case sender_message::resume: paused_ = false; break;
    case sender_message::play_rate: set_play_rate(read_play_rate(request)); break;
    case sender_message::set_bitrate:
      if (flow_) flow_->set_bitrate(read_wanted_bitrate(request));
      break;
    case sender_message::disconnect:
      note(context_.record.disconnect_reasons, field_reader(request.body).u32());
      end();
      break;
    // The target belongs to the shared context, so this clears it for every session that uses that
    // context.
    case sender_message::stop_multicast: context_.media_target.reset(); break;
    // These are acknowledged without any effect on the stream.
    case sender_message::peer_target:
    case sender_message::peer_status:
    case sender_message::stop_on_drop:
    case sender_message::link_keep_alive:
    case sender_message::bitrate_cap: break;
    default: return reply_message(request.id, sender_status::not_supported);
  }
  return reply_message(request.id, sender_status::ok);
}

// Resends leave through the caller's sink and not through `send_`, so the caller decides which way
// they go.
void stream_session::answer_resend_request(octet_view request, const media_sink& send) {
  if (flow_) flow_->answer_resend_request(request, steady_clock::now(), send);
}

void stream_session::advance() {
  if (!flow_) return;
  if (held_ || paused_) return flow_->rest();
  // Gets the clock itself rather than one reading, so the flow can take the time afresh as it
  // sends. A true result is counted as a finished stream.
  if (!flow_->advance(steady_clock::now, send_)) return;
  ++context_.record.finished_streams;
  // With a count of 0 there is no last packet to name.
  if (announce_end_ && flow_->cursor().count() > 0) {
    channel_.send(last_packet_request(flow_->last_sequence()), reply_wanted::insist);
  }
}

octets stream_session::answer_keep_alive(const seen_message& request, std::chrono::microseconds round_trip) {
  constexpr std::chrono::milliseconds allowance_for_scheduling{10};
  ++context_.record.keep_alives;
  context_.record.last_keep_alive = read_keep_alive(request);

  // Rounds up: 1,200 µs becomes 2 ms, and 12 ms with the allowance. A configured `round_trip_ms`
  // takes precedence.
  const auto estimate = std::chrono::ceil<std::chrono::milliseconds>(round_trip) + allowance_for_scheduling;
  connection_figures figures = flow_ ? flow_->figures() : connection_figures{};
  figures.round_trip_ms = context_.settings.round_trip_ms.value_or(static_cast<std::uint32_t>(estimate.count()));
  return keep_alive_reply(request.id, figures);
}

// The receiver has already moved to the new SSRC, whether or not the stream can seek.
octets stream_session::seek(const seen_seek& wanted) {
  note(context_.record.seeks, wanted);
  channel_.set_ssrc(wanted.ssrc);
  if (flow_) flow_->set_ssrc(wanted.ssrc);
  if (!flow_ || !flow_->plan().on_demand()) return reply_message(sender_message::seek, sender_status::not_supported);

  // A copy, because `start` replaces the flow that owns the plan. It is made after `set_ssrc`, as
  // `start` sets the channel's SSRC from the plan.
  flow_plan plan = flow_->plan();
  plan.offset = seek_offset(wanted, plan);
  start(std::move(plan));
  // Read through the new flow, since `plan` has been moved from.
  const stream_content& content = *flow_->plan().content;
  return seek_reply(content.settings().names_size
                        ? std::optional(content.settings().named_length.value_or(content.size()))
                        : std::nullopt,
                    flow_->next_sequence());
}

octets stream_session::migrate(const seen_migration& wanted) {
  note(context_.record.migrations, wanted);
  // As with a seek, the SSRC changes even if the migration is then refused.
  channel_.set_ssrc(wanted.ssrc);
  if (flow_) flow_->set_ssrc(wanted.ssrc);
  const stream_content* target = context_.find_stream(wanted.stream);
  if (!flow_ || target == nullptr) return migration_reply(sender_status::not_found, 0, wanted.index);

  flow_->continue_with(*target, wanted.index);
  return migration_reply(sender_status::ok, target->bitrate(), wanted.index);
}

void stream_session::set_play_rate(float rate) {
  note(context_.record.play_rates, rate);
  // A live stream's rate is recorded but not applied.
  if (flow_ && flow_->plan().on_demand()) flow_->set_play_rate(static_cast<double>(rate));
}

}  // namespace ulvo::testing::sending
