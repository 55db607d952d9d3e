#include "failover/merging/source_choice.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <tuple>

#include "failover/packets/datagrams.h"
#include "foundation/code_layout.h"
#include "foundation/log/log.h"

namespace ulvo {
namespace {

constexpr std::string_view evaluating = "compound_stream::evaluate_candidates - ";
constexpr std::int64_t min_trusted_run_ms = 1000;

struct contenders {
  compound_stream_candidate_status* best = nullptr;
  // Preferred so far, but its next packet is not the earliest: it has lost one, or another's marks are off.
  compound_stream_candidate_status* overtaken = nullptr;
};

// A candidate that offers none of the earliest packets. Apart from the search, as most rounds have none.
ULVO_HOT [[gnu::noinline]] void consider_without_earliest(contenders& found, compound_stream_candidate_status& status,
                                                          const level_round& round) {
  if (status.offers_black_box()) {
    status.role = candidate_role::set_aside;
    if (found.best != nullptr) return;
    ULVO_LOG_DEBUG(log_module::failover) << evaluating
                                         << "no source selected yet, considering blackbox source candidate="
                                         << status.id();
    found.best = &status;
  } else if (status.offers_classified(round.method) && status.role == candidate_role::preferred) {
    found.overtaken = &status;
  } else if (status.offers_classified(round.method) || status.current() == nullptr) {
    status.clean_run_start_ms = round.now;
  }
}

bool offers_at_place_of(const compound_stream_candidate_status& status, const saved_buffer& chosen,
                        const gathered_packets& gathered) {
  const saved_buffer* offered = status.current();
  return status.is_connected() && offered != nullptr &&
         std::ranges::find(gathered.earliest, &status) != gathered.earliest.end() &&
         same_marks(offered->marks, chosen.marks);
}

// Compares the bytes themselves: those of stuffing and filler data alone, which tell no place and so carry no
// fingerprint, or those of two datagrams whose fingerprints differ, maybe in their RTP headers alone. Two whole
// datagrams that are the same hold the same transport stream, which spares finding where it starts in each.
ULVO_HOT [[gnu::noinline]] bool same_bytes_read(const saved_buffer& one, const saved_buffer& other) {
  const byte_view whole = one.content().bytes();
  const byte_view other_whole = other.content().bytes();
  if (whole.size() == other_whole.size() && (whole.empty() || whole.data() == other_whole.data() ||
                                             std::memcmp(whole.data(), other_whole.data(), whole.size()) == 0))
    return true;
  const byte_view ones = without_rtp_header(whole);
  const byte_view others = without_rtp_header(other_whole);
  return ones.size() == others.size() && (ones.empty() || std::memcmp(ones.data(), others.data(), ones.size()) == 0);
}

// Whether the fingerprints that the two's members took of all their bytes tell that they are the same: where both tell
// a place and the fingerprints agree.
bool fingerprints_agree(const saved_buffer& one, const saved_buffer& other) {
  return one.fingerprint == other.fingerprint && one.place_read && other.place_read && one.tells_place &&
         other.tells_place;
}

// Whether the two hold the same bytes. Nearly always they do, and mostly their fingerprints tell it without reading
// them again; otherwise the bytes do.
bool same_bytes(const saved_buffer& one, const saved_buffer& other) {
  return fingerprints_agree(one, other) || same_bytes_read(one, other);
}

// Whether another candidate offers other bytes at the place of the chosen one's packet: most rounds none does. It
// runs in nearly every round where two candidates offer the earliest packet, so it stays in line, and the
// fingerprints, which nearly always agree, come first.
bool offers_other_bytes(const gathered_packets& gathered, const compound_stream_candidate_status& best) {
  const saved_buffer& chosen = *best.current();
  for (const compound_stream_candidate_status* status : gathered.earliest) {
    if (status == &best) continue;
    const saved_buffer* offered = status->current();
    if (offered == nullptr || offered == &chosen || fingerprints_agree(*offered, chosen)) continue;
    if (same_marks(offered->marks, chosen.marks) && !same_bytes_read(*offered, chosen)) return true;
  }
  return false;
}

// Every copy of the stream holds the same datagram at one place. Where the chosen candidate offers other bytes there
// than two or more others that agree, its own count took its datagram out of its place: a member that hands over
// again a datagram that it delivered before, stuffing among them, counts it in, so until its next PCR that copy lies
// where the stream's next datagram does. Sending it there would release that datagram from every other queue as sent,
// and where the member that handed the copy over lost the datagram, it would be lost. Two members alone cannot tell
// which of them miscounted: the place is in doubt.
[[gnu::noinline]] source_choice offering_the_bytes_of_the_place(const level_round& round,
                                                                const gathered_packets& gathered,
                                                                compound_stream_candidate_status* best) {
  const saved_buffer& chosen = *best->current();
  const auto sharing = [&](const saved_buffer& offered) {
    return std::ranges::count_if(gathered.earliest, [&](const compound_stream_candidate_status* status) {
      return status->current() != nullptr && same_marks(status->current()->marks, chosen.marks) &&
             same_bytes(*status->current(), offered);
    });
  };
  compound_stream_candidate_status* found = best;
  std::ptrdiff_t found_sharing = sharing(chosen);
  for (auto& [id, status] : round.candidates) {
    if (&status == best || !offers_at_place_of(status, chosen, gathered)) continue;
    const saved_buffer& offered = *status.current();
    if (same_bytes(offered, chosen)) continue;
    const std::ptrdiff_t offered_sharing = sharing(offered);
    if (offered_sharing > found_sharing && offered_sharing > 1) {
      found = &status;
      found_sharing = offered_sharing;
    }
  }
  if (found != best) {
    // Its count is off until its next PCR: it runs clean again from here.
    best->clean_run_start_ms = round.now;
    ULVO_LOG_INFO(log_module::failover) << evaluating << "component=" << found->id()
                                        << " offers the bytes of the place where " << best->id() << " offers others";
  }
  return {.source = found, .place_in_doubt = found_sharing < 2};
}

contenders find_contenders(const level_round& round, const gathered_packets& gathered) {
  contenders found;
  std::int64_t best_clean_run = 0;
  for (auto& [id, status] : round.candidates) {
    if (std::ranges::find(gathered.earliest, &status) != gathered.earliest.end()) {
      const std::int64_t clean_run = round.now - status.clean_run_start_ms;
      if (found.best == nullptr || !found.best->is_connected() ||
          (clean_run > best_clean_run && status.is_connected())) {
        ULVO_LOG_INFO(log_module::failover)
            << evaluating << "component=" << id << " evaluated as best source, clean run time=" << clean_run;
        found.best = &status;
        best_clean_run = clean_run;
      }
    } else {
      consider_without_earliest(found, status, round);
    }
  }
  return found;
}

// Whether the status's packet lies past a jump back of the clock since the last one sent, by marks of its own.
ULVO_HOT bool started_again(const compound_stream_candidate_status& status, classification_method method,
                            const stream_position& last) {
  const saved_buffer& packet = *status.current();
  return packet.marks.is_classified_by(method) && !packet.mark_guessed &&
         follows_jump_back(method, packet.marks[method], status.arrival_at_fastest_ms(packet), last,
                           packet.run_after_at_fastest_ms(status.lateness_ms()));
}

[[gnu::noinline]] bool overtaken_source_stays(const contenders& found, const level_round& round,
                                              const sent_history& sent) {
  const compound_stream_candidate_status& overtaken = *found.overtaken;
  if (found.best == nullptr || found.best->role == candidate_role::set_aside || !found.best->is_connected()) {
    ULVO_LOG_INFO(log_module::failover) << evaluating
                                        << "best source not found, keeping previous selection=" << overtaken.id();
    return true;
  }

  const std::int64_t run = round.now - overtaken.last_unclassified_ms;
  const std::int64_t best_run = round.now - found.best->last_unclassified_ms;
  const bool has_cleaner_history =
      run > min_trusted_run_ms && run > best_run && overtaken.packets_sent > found.best->packets_sent;
  // Where the earliest packet fits on what was sent as well, the marks decide: the preferred source may have lost a
  // stretch whose counters happen to come round to the same values. So do they where the preferred source sent the
  // last packet itself and lost what followed it: its own order tells that its packet does not come next, and the
  // earliest may break the counters only because the stream started again there, as a loop does.
  // And so do they where both lie past a jump back of the clock since the last one sent, the earliest first: the
  // stream started again, and the previous source's counters may go on by chance into a packet further on in the new
  // run, where its member lost the first of it.
  if (!has_cleaner_history || !overtaken.is_connected() || !sent.is_continued_by(*overtaken.current()) ||
      sent.is_continued_by(*found.best->current()) || sent.is_past_a_loss_of_its_member(*overtaken.current()))
    return false;
  if (round.method != classification_method::none && started_again(*found.best, round.method, sent.last_position()) &&
      started_again(overtaken, round.method, sent.last_position()) &&
      mark_earlier(round.method, found.best->current()->marks[round.method], overtaken.current()->marks[round.method]))
    return false;
  ULVO_LOG_INFO(log_module::failover) << evaluating
                                      << "best source evaluation overriden by cleaner history of previous source="
                                      << overtaken.id() << " run time with no errors=" << run << "ms [vs " << best_run
                                      << "ms]  contributed packets=" << overtaken.packets_sent << " [vs "
                                      << found.best->packets_sent << "]";
  return true;
}

// The greater is the better; the first element that differs decides.
auto merits(const compound_stream_candidate_status& status, std::int64_t now) {
  const arrival_rates& rates = status.candidate->rates();
  const std::int64_t packets = rates.packets_per_second(now);
  return std::tuple(packets != 0, status.is_connected(), status.current() != nullptr,
                    -rates.unclassified_packets_per_second(now), packets, -rates.last_unclassified_time());
}

bool better_candidate(const compound_stream_candidate_status& a, const compound_stream_candidate_status& b,
                      bool has_previous_source, std::int64_t now) {
  return (!has_previous_source || a.is_connected()) && merits(a, now) > merits(b, now);
}

// Goes once round from behind the previous source, so that among equals each gets its turn.
compound_stream_candidate_status* find_best_other(const level_round& round,
                                                  const compound_stream_candidate_status* previous) {
  candidate_map& candidates = round.candidates;
  auto next = previous != nullptr ? candidates.upper_bound(previous->id()) : candidates.begin();
  compound_stream_candidate_status* best = nullptr;
  for (std::size_t visited = 0; visited < candidates.size(); ++visited, ++next) {
    if (next == candidates.end()) next = candidates.begin();
    compound_stream_candidate_status& status = next->second;
    if (&status == previous) continue;
    if (best == nullptr || better_candidate(status, *best, previous != nullptr, round.now)) best = &status;
  }
  return best;
}

void keep_latency_of_source_only(candidate_map& candidates, const compound_stream_candidate_status* source) {
  for (auto& [id, status] : candidates) {
    status.latency_ms = &status == source ? std::max<std::int64_t>(status.latency_ms, 0) : unknown_latency;
  }
}

}  // namespace

ULVO_HOT source_choice evaluate_candidates(const level_round& round, const gathered_packets& gathered,
                                           const sent_history& sent) {
  const contenders found = find_contenders(round, gathered);
  if (found.overtaken != nullptr) [[unlikely]] {
    if (overtaken_source_stays(found, round, sent)) return {.source = found.overtaken};
    found.overtaken->clean_run_start_ms = round.now;
    found.overtaken->role = candidate_role::standby;
  }
  if (gathered.earliest.empty()) [[unlikely]] {
    ULVO_LOG_DEBUG(log_module::failover) << evaluating << "no packets ready to be sent... id=" << round.settings.name;
    return {};
  }
  if (found.best != nullptr && found.best->current() != nullptr && gathered.earliest.size() > 1 &&
      round.method == classification_method::ts_content && offers_other_bytes(gathered, *found.best)) [[unlikely]]
    return offering_the_bytes_of_the_place(round, gathered, found.best);
  return {.source = found.best};
}

compound_stream_candidate_status* select_source(const level_round& round, sent_history& sent) {
  compound_stream_candidate_status* source = find_status(round.candidates, sent.previous_source());
  if (source == nullptr && !sent.previous_source().empty()) {
    ULVO_LOG_DEBUG(log_module::failover) << "compound_stream::send_next_packets_impl - previous candidate ( "
                                         << sent.previous_source() << ") not found.";
    sent.set_previous_source({});
  }
  if (source == nullptr || !source->is_connected()) {
    if (compound_stream_candidate_status* best = find_best_other(round, source)) {
      source = best;
      sent.set_previous_source(best->id());
    }
  }
  keep_latency_of_source_only(round.candidates, source);
  return source;
}

compound_stream_candidate_status* other_bytes_at_place_of(candidate_map& candidates, const saved_buffer& record) {
  compound_stream_candidate_status* found = nullptr;
  for (auto& [id, status] : candidates) {
    const saved_buffer* offered = status.current();
    if (offered == nullptr || offered->source == record.source || !status.is_connected() ||
        !same_marks(offered->marks, record.marks) || same_bytes(*offered, record))
      continue;
    if (found != nullptr) return nullptr;
    found = &status;
  }
  return found;
}

compound_stream_candidate_status* select_locked_source(const level_round& round, std::string_view locked_id) {
  compound_stream_candidate_status* source = find_status(round.candidates, locked_id);
  keep_latency_of_source_only(round.candidates, source);
  return source;
}

}  // namespace ulvo
