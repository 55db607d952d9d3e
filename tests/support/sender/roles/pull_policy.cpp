/*
 * Turns a pull into a verdict, and a verdict into a refusal or a flow plan. judge() comes first
 * and moves through the scripted answers; its result decides whether the caller goes on to
 * refusal() or to plan(). Those two change nothing here, so they can be called again for a
 * repeated pull.
 */
#include "support/sender/roles/pull_policy.h"

#include <algorithm>
#include <string>

#include "support/sender/codec/stream_messages.h"
#include "support/sender/media/parity_encoder.h"

namespace ulvo::testing::sending {
namespace {

constexpr char rendition_suffix[] = ".delayed";
constexpr std::uint32_t default_latency_ms = 1000;

// Not the client's own, so that a receiver which ignored the reply would get no media.
constexpr std::uint32_t ssrc_step = 0x0101'0101;

// Zero for the payload size or the end means "not given" and leaves the plan as it was. A payload
// size counts only for a download. A byte position is cut to the content, so 5000 in 3000 bytes
// starts at 3000; other modes leave the offset alone.
void apply_range(const seen_range& range, flow_plan& plan) {
  plan.download = range.download;
  if (range.download && range.payload_size != 0) plan.payload_size = range.payload_size;
  if (range.mode == position_in_bytes) plan.offset = std::min(range.position, plan.content->size());
  if (range.end != 0) plan.end = range.end;
}

}  // namespace

pull_verdict pull_policy::judge(const seen_pull& pull) {
  const sender_pulls& settings = context_.settings.pulls;
  // Taken before the checks, so a pull with a wrong password also uses up an answer.
  const pull_answer answer = next_answer();
  if (answer.silent || answer.status != sender_status::ok) return {answer};
  if (settings.password && pull.password != *settings.password) return {refuse_pull(sender_status::authentication)};
  // On an adaptive sender a name without the suffix is refused with the status that makes
  // refusal() send the ladder.
  if (settings.adaptive && !pull.stream.ends_with(rendition_suffix)) return {refuse_pull(sender_status::adaptive)};

  const stream_content* content = settings.adaptive ? find_rendition(pull.stream) : context_.find_stream(pull.stream);
  // An unknown stream is refused only if the answer would describe it. Otherwise the verdict is an
  // acceptance with null content.
  if (content == nullptr && answer.describe_stream) return {refuse_pull(sender_status::not_found)};
  return {answer, content};
}

pull_reply pull_policy::refusal(const pull_answer& answer) const {
  pull_reply reply{.status = answer.status, .error_code = answer.error_code};
  if (answer.status == sender_status::redirect) reply.blocks = redirect_block(answer.redirect);
  if (answer.status == sender_status::adaptive) {
    std::vector<std::uint64_t> bitrates;
    for (const stream_content& stream : context_.streams) bitrates.push_back(stream.bitrate());
    reply.blocks = ladder_block(bitrates);
  }
  return reply;
}

// Configured values win over those of the pull, except that a change of stream keeps the ssrc it
// asks with. With no latency on either side, 1000 ms is used.
flow_plan pull_policy::plan(const seen_pull& pull, const stream_content& content) const {
  const sender_settings& settings = context_.settings;
  flow_plan plan{
      .content = &content,
      .ssrc = pull.change ? pull.ssrc : settings.pulls.ssrc.value_or(pull.ssrc + ssrc_step),
      .latency_ms = settings.pulls.latency_ms.value_or(pull.latency_ms != 0 ? pull.latency_ms : default_latency_ms),
      .payload_size = content.settings().payload_size};
  // FEC and wide headers are for live flows, a range for those on demand. A range in a live pull
  // is ignored.
  if (!plan.on_demand()) {
    plan.fec = granted_fec(settings.media.fec, pull.fec, content.bitrate(), plan.payload_size);
    plan.wide_headers = settings.media.wide_sequences;
  } else if (pull.range) {
    apply_range(*pull.range, plan);
  }
  return plan;
}

pull_answer pull_policy::next_answer() {
  const std::vector<pull_answer>& script = context_.settings.pulls.answers;
  // The last answer goes on for good: a script of three gives 0, 1, 2, 2 and so on. An empty
  // script gives the default answer.
  return script.empty() ? pull_answer{} : script[std::min(answers_given_++, script.size() - 1)];
}

// Matches by the end of the name: "clip.800000.delayed" finds the stream with a bitrate of 800000.
// The leading dot keeps 1800000 from matching it. With equal bitrates the first stream wins.
const stream_content* pull_policy::find_rendition(const std::string& name) const {
  const auto found = std::ranges::find_if(context_.streams, [&](const stream_content& stream) {
    return name.ends_with('.' + std::to_string(stream.bitrate()) + rendition_suffix);
  });
  return found == context_.streams.end() ? nullptr : &*found;
}

}  // namespace ulvo::testing::sending
