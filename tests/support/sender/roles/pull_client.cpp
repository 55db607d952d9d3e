/*
 * Answers one pulling receiver, from key exchange to the running stream. Datagrams go through the
 * path to on_packet, which hands resend requests to the session and the rest to the control
 * channel; the channel calls back with requests, and its replies leave by the same path. A pull is
 * judged once, and the stored verdict then serves its repeats too. An accepted pull with content
 * starts the flow in the session, whose media also leaves through the path.
 */
#include "support/sender/roles/pull_client.h"

#include <utility>

#include "support/sender/control_messages.h"

namespace ulvo::testing::sending {

pull_client::pull_client(sender_context& context, pull_policy& policy, path_ends ends, session_finder find_session)
    : context_(context),
      policy_(policy),
      find_session_(std::move(find_session)),
      send_media_([this](const media_packet& packet) { path_.send_media(packet); }),
      path_(context, std::move(ends), context.settings.path, [this](octet_view packet) { on_packet(packet); }),
      channel_(
          context, [this](octet_view packet, bool starts_stream) { path_.send(packet, starts_stream); },
          [this](const seen_message& request, bool repeated) { return on_request(request, repeated); }),
      session_(std::make_shared<stream_session>(context, channel_, send_media_)) {}

void pull_client::receive(octet_view datagram) {
  // Noted before the datagram is looked at, so even an unreadable one keeps the client from timing
  // out.
  last_heard_ = steady_clock::now();
  path_.receive(datagram);
}

void pull_client::advance(steady_clock::time_point now) {
  path_.advance(now);
  channel_.advance(now);
  // While a join has not reached its point the session stands still, but the path and the channel
  // go on, so requests are still answered.
  if (!join_ || join_->reached()) session_->advance();
}

void pull_client::on_packet(octet_view packet) {
  const std::optional<packet_header> header = read_header(packet);
  if (!header) {
    ++context_.record.unreadable_datagrams;
  } else if (asks_for_resend(header->type)) {
    session_->answer_resend_request(packet, send_media_);
  } else {
    channel_.receive(*header, packet);
  }
}

// Gives the reply to a request, or nothing where the receiver is to hear nothing. Requests that
// are neither a key exchange nor a pull end up at the session.
octets pull_client::on_request(const seen_message& request, bool repeated) {
  if (request.id == sender_message::key_exchange) return exchange_keys(request);
  if (request.id == sender_message::pull || request.id == sender_message::change_stream) {
    const seen_pull pull = read_pull(request);
    if (!repeated) note(context_.record.pulls, pull);
    // A receiver that is fed by a peer repeats its pull as a sign of life.
    if (request.control_type == static_cast<std::uint16_t>(reply_wanted::no)) return {};
    // A repeat is not judged again, so it uses up no scripted answer. It is still answered, since
    // a join that held back the reply the first time may allow it by now.
    if (!repeated) consider(pull);
    return answer(pull);
  }
  if (request.id == sender_message::disconnect) abandon_join();
  return session_->answer(request, path_.round_trip());
}

// The channel gets a fresh random key. The agreed secret, hashed, only wraps that key for the
// reply. Unless the exchange is ignored, a running session ends first, even if the exchange then
// fails.
octets pull_client::exchange_keys(const seen_message& request) {
  const key_exchange_answer choice = context_.settings.pulls.key_exchange;
  if (choice == key_exchange_answer::ignore) return {};
  session_->end();
  if (choice == key_exchange_answer::refuse) return reply_message(request.id, sender_status::not_supported);
  const auto agreed = agree(key_group::control, field_reader(request.body).counted());
  if (!agreed) return reply_message(request.id, sender_status::error);

  const cipher_key key = random_key(sender_cipher::aes256);
  channel_.set_key(key);
  const octets wrapped = wrap_key(key.bytes, sha256(agreed->secret), octets(iv_size));
  return key_exchange_reply(agreed->public_key, wrapped, context_.settings.version);
}

// Drops the join of an earlier pull before judging the new one. A join is begun only if the pull
// names a session and the verdict has content; if it cannot begin, the verdict becomes "not found"
// and loses its content, so answer() refuses.
void pull_client::consider(const seen_pull& pull) {
  abandon_join();
  verdict_ = policy_.judge(pull);
  if (pull.joins.empty() || verdict_.content == nullptr) return;
  join_ = rendition_join::begin(find_session_(pull.joins), *verdict_.content, pull);
  if (!join_) verdict_ = {refuse_pull(sender_status::not_found)};
}

// Nothing is sent for a silent verdict or while the join may not answer yet. A refusal also ends
// the session, so a refused change of stream stops the stream that was running.
octets pull_client::answer(const seen_pull& pull) {
  if (verdict_.answer.silent || (join_ && !join_->may_answer())) return {};
  const bool refused = verdict_.answer.status != sender_status::ok;
  if (refused) session_->end();
  return write_pull_reply(pull, refused ? policy_.refusal(verdict_.answer) : accept(pull), context_.settings.version);
}

pull_reply pull_client::accept(const seen_pull& pull) {
  const sender_settings& settings = context_.settings;
  const pull_answer& answer = verdict_.answer;
  const auto agreed = agree(key_group::content, pull.public_key);
  accepted_ = true;
  // A change of stream leaves the id of the pull in place, so that others can still find this
  // session by it.
  if (!pull.change) unique_id_ = pull.unique_id;

  pull_reply reply{.ssrc = pull.ssrc,
                   .described = answer.describe_stream,
                   .multicast = answer.multicast.has_value(),
                   .change_supported = settings.pulls.change_supported,
                   .latency_ms = settings.pulls.latency_ms.value_or(pull.latency_ms),
                   .public_key = agreed ? agreed->public_key : octets{}};
  // The channel takes the receiver's own ssrc, before the reply's is replaced by that of the flow.
  // With no ssrc configured, a first pull with ssrc 1 leaves the channel at 1 and announces
  // 0x01010102 for the media.
  channel_.set_ssrc(reply.ssrc);
  // Without content the pull is still accepted, but no flow starts and the reply keeps the values
  // set above.
  if (verdict_.content != nullptr) {
    start_stream(pull, agreed);
    // Must follow the start, which gives the session its flow. The session is held when the reply
    // does not describe the stream.
    session_->hold(!answer.describe_stream);
    const flow_plan& plan = session_->flow()->plan();
    reply.ssrc = plan.ssrc;
    reply.latency_ms = plan.latency_ms;
    if (!plan.on_demand()) reply.fec = announced_fec(plan.fec, plan.content->bitrate(), plan.payload_size);
  }
  if (reply.described) reply.blocks = description_blocks(session_->describe());
  if (reply.multicast) reply.blocks.block(multicast_fields(*answer.multicast, {}));
  if (reply.described) append_protocol_version(reply.blocks, settings.version);
  return reply;
}

// A change of stream keeps the key of the pull, and a joining rendition that of the one it follows.
void pull_client::start_stream(const seen_pull& pull, const std::optional<agreed_key>& agreed) {
  flow_plan plan = policy_.plan(pull, *verdict_.content);
  if (pull.change && session_->flow() != nullptr) {
    plan.key = session_->flow()->plan().key;
  } else if (context_.agrees_key()) {
    // The followed session may be gone or have no flow. The key is then random, as for a pull that
    // joins nothing.
    const auto joined = join_ ? find_session_(pull.joins) : nullptr;
    const bool follows = joined && joined->flow() != nullptr;
    plan.key = follows ? joined->flow()->plan().key : random_key(context_.settings.media.encryption.cipher);
    if (agreed) plan.key_wrapping_secret = agreed->secret;
  } else {
    plan.key = context_.configured_key;
  }
  // The stream enters at the join's point, with that point's timestamp, in place of the plan's own
  // start.
  if (join_) {
    plan.offset = join_->point().enter_at;
    plan.first_pts = join_->point().pts;
  }
  session_->start(std::move(plan));
}

void pull_client::abandon_join() {
  if (join_) join_->abandon();
  join_.reset();
}

// Makes a new key pair for each call and gives nothing if the peer's key yields no secret. A key
// exchange then replies with an error, while a pull goes on with an empty public key.
std::optional<pull_client::agreed_key> pull_client::agree(key_group group, const octets& peer_key) const {
  key_agreement own(group);
  // Has to come before the secret and the public key are read, so that both belong to the same
  // pair.
  if (context_.settings.pulls.secrets_with_leading_zero) own.force_leading_zero(peer_key);
  std::optional<octets> secret = own.secret(peer_key);
  if (!secret) return std::nullopt;
  return agreed_key{own.public_key(), *std::move(secret)};
}

}  // namespace ulvo::testing::sending
