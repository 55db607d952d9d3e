/*
 * Runs a failover group on members fed over simulated paths, collects what the group puts out and
 * judges it against what the paths delivered. run_merging sets up the group, lets member_feeds
 * connect and feed the members, and reads the group until enough has come out or time is up. It
 * then stops the feeds, which settles what each path delivered, and reads the members' loss counts
 * while the group still exists. From the deliveries it derives which datagrams had to come out,
 * and the describe functions turn plan and result into text for a failure message.
 */
#include "system/merging/merging_run.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "support/ports.h"
#include "support/sender/test_sender.h"
#include "ulvo.h"

namespace ulvo::testing {
namespace {

using clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Native members get the same 200 ms through the text of their URL in member_feeds, so the two
// have to be changed together.
constexpr std::uint32_t member_latency_ms = 200;
constexpr std::size_t rtp_header_size = 12;
constexpr std::size_t read_block_size = 64 * 1024;
constexpr auto statistics_interval = 20ms;
constexpr std::size_t longest_timeline = 400;
constexpr std::size_t longest_drop_list = 300;
constexpr std::uint64_t fault_surroundings = 150;
// Beyond the stream's own length and the group's latency, for a busy machine.
constexpr auto slack = 30s;
// How long a member may take to report the last losses of its path, on a busy machine.
constexpr auto members_last_report = 10s;

std::string seconds_since(clock::time_point start) {
  std::ostringstream text;
  text.setf(std::ios::fixed);
  text.precision(2);
  text << std::chrono::duration<double>(clock::now() - start).count() << " s";
  return text.str();
}

// The members, fed in either of the two ways, or some in each.
class member_feeds {
 public:
  // Brings up the members first and starts the media last, after start_after, so that the stream
  // does not begin while members are still being set up. On a failure it fills trouble and returns
  // early, with no media started; the caller has to look at trouble before it waits for output.
  // The plan is kept by reference and must outlive this object.
  member_feeds(const run_plan& plan, byte_view stream, ulvo_handle** members) : plan_(plan) {
    // The first of a run of ports, two for each member: from 5000, members 0 and 1 would listen at
    // 5000 and 5002, with RTCP at 5001 and 5003.
    const std::uint16_t ports = free_ports();
    std::vector<std::uint16_t> listening;
    std::vector<path_plan> rist_paths;
    for (std::size_t index = 0; index < plan.paths.size(); ++index) {
      ulvo_handle* member = members[index];
      const path_plan& path = plan.paths[index];
      if (kind_of(plan, index) == member_kind::rist) {
        const auto port = static_cast<std::uint16_t>(ports + 2 * index);
        const char* const name = "merged";
        const std::uint64_t no_bitrate = 0;
        if (ulvo_configure_channel(member, &name, &no_bitrate, 1, 0) != ULVO_OK ||
            ulvo_configure_error_correction(member, member_latency_ms, ULVO_LATENCY_STATIC, ULVO_FEC_OFF, 0, 0, 0, 0, 0,
                                            0, ULVO_ARQ_ON) != ULVO_OK ||
            ulvo_configure_local_nic(member, "127.0.0.1", 0) != ULVO_OK ||
            ulvo_accept(member, port, nullptr, 0, ULVO_ACCEPT_RIST_SIMPLE) != ULVO_OK) {
          trouble = "a member would not listen";
          return;
        }
        // Maps the source's path numbers back to members: with RIST, native, RIST this holds 0 and
        // 2, so the source's path 1 is member 2.
        rist_of_.push_back(index);
        listening.push_back(port);
        rist_paths.push_back(path);
        continue;
      }
      // Native paths keep jitter apart from reordering: each datagram is held back by up to that much, at random.
      const link_conditions later{.delay = path.delay,
                                  .reordering = path.jitter.count() > 0 ? 0.2 : 0.0,
                                  .reordering_delay = path.jitter,
                                  .seed = plan.seed * 13 + index};
      native_of_.push_back(index);
      // The payload limit of 0 holds the media back while the members connect. Of the path's plan,
      // the delay, jitter and drops are what is passed on to a native link.
      senders_.push_back(std::make_unique<test_sender>(sender_settings{
          .streams = {{.content = byte_vector(stream.begin(), stream.end()),
                       .bitrate = plan.shape.bitrate,
                       .payload_size = merged_datagram_size,
                       .loop = plan.loop}},
          .media = {.rtp = plan.rtp ? std::optional(sender_rtp{}) : std::nullopt, .payload_limit = 0},
          .path = {
              .to_receiver = later, .from_receiver = {.delay = path.delay}, .drop_payload = drop_always(path.drops)}}));
      const std::string url = senders_.back()->url() + "?latency=200&latency_mode=static";
      if (const ulvo_status status = ulvo_connect_url(member, url.c_str(), 1, nullptr, 1, 0, 0, nullptr);
          status != ULVO_OK) {
        trouble = "member " + std::to_string(index) + " would not connect: status " + std::to_string(status) +
                  ", last error " + std::to_string(ulvo_get_last_error(member));
        return;
      }
    }
    std::this_thread::sleep_for(plan.start_after);
    if (!rist_of_.empty()) {
      source_.emplace(live_source_settings{.stream = stream,
                                           .count = plan.count,
                                           .bitrate = plan.shape.bitrate,
                                           .paths = rist_paths,
                                           .ports = listening,
                                           .seed = plan.seed,
                                           .in_pieces = plan.in_pieces});
    }
    // Lets the native senders go right after the RIST source has started, so that both kinds begin
    // at nearly the same time.
    for (const auto& sender : senders_) sender->set_payload_limit(no_payload_limit);
  }

  // Either kind may be absent: without a source the first part is true, and all_of is true for an
  // empty list.
  bool finished() const {
    return (!source_ || source_->finished()) && std::ranges::all_of(senders_, [&](const auto& sender) {
             return sender->record().data_packets >= plan_.count;
           });
  }

  // A native sender resends nothing that its path loses, and is paced on time.
  std::vector<std::vector<delivery>> stop_and_tell() {
    std::vector<std::vector<delivery>> all(plan_.paths.size());
    if (source_) {
      const std::vector<std::vector<delivery>>& rist = source_->stop_and_tell();
      for (std::size_t at = 0; at < rist_of_.size(); ++at) all[rist_of_[at]] = rist[at];
    }
    for (const std::size_t index : native_of_) {
      std::vector<delivery>& each = all[index];
      // The sender gives no record for each datagram, so the result is built from the plan: on
      // time except for the drops. Drops at or beyond count lie outside the vector and are passed
      // over.
      each.assign(plan_.count, delivery::on_time);
      for (const std::uint64_t lost : plan_.paths[index].drops) {
        if (lost < plan_.count) each[lost] = delivery::none;
      }
    }
    return all;
  }

  // Of the losses on the path, those that the member could tell, in its packets: between the first datagram it had of
  // a sender and the last. A sender that starts again numbers afresh, so what the one before lost after the last of
  // its datagrams to arrive lies in no gap that a member could see.
  std::uint64_t losses_in_sight(std::size_t member, const std::vector<delivery>& path) const {
    // Split at the restart, so that losses touching it count on neither side. With a restart at
    // 100 and datagrams 98 to 100 lost, the first part ends with 97 and the second begins with
    // 101, and none of the three is counted.
    const std::uint64_t restart = std::min<std::uint64_t>(plan_.paths[member].restart_at, path.size());
    if (restart == 0) return losses_between(member, path, 0, path.size());
    return losses_between(member, path, 0, restart) + losses_between(member, path, restart, path.size());
  }

  std::string trouble;

 private:
  std::uint64_t losses_between(std::size_t member, const std::vector<delivery>& path, std::uint64_t from,
                               std::uint64_t to) const {
    const auto had = [](delivery each) { return each != delivery::none; };
    const auto begin = path.begin() + static_cast<std::ptrdiff_t>(from);
    const auto end = path.begin() + static_cast<std::ptrdiff_t>(to);
    // Narrows the range to what lies between the first and the last delivered datagram. For none,
    // had, none, had, none, first is at 1 and last one past 3, which leaves one loss. If nothing
    // was delivered, both are the end and the sum is 0.
    const auto first = std::find_if(begin, end, had);
    const auto last = std::find_if(std::make_reverse_iterator(end), std::make_reverse_iterator(first), had).base();
    std::uint64_t lost = 0;
    // True for a RIST member whether or not its datagrams are split, since packets_of gives 1 for
    // a whole one. The member counts packets, so a lost datagram of three pieces counts as 3.
    const bool in_pieces = source_ && std::ranges::find(rist_of_, member) != rist_of_.end();
    for (auto each = first; each < last; ++each) {
      if (*each != delivery::none) continue;
      lost += in_pieces ? source_->packets_of(static_cast<std::uint64_t>(each - path.begin())) : 1;
    }
    return lost;
  }

  const run_plan& plan_;
  std::optional<live_paths> source_;
  std::vector<std::size_t> rist_of_;  // The members that it feeds, in its order.
  std::vector<std::unique_ptr<test_sender>> senders_;
  std::vector<std::size_t> native_of_;
};

// ULVO_MERGE_SWEEP_TRACE names a file for the group's debug log of one run, followed by the datagrams in the order
// they came out. The debug log slows the members down by far more than a busy machine does; with
// ULVO_MERGE_SWEEP_TRACE_INFO set, the log holds only lines of the info level, as each copy that the group dropped
// and why, which leaves the timing of the run as it was.
class run_trace {
 public:
  run_trace() {
    const char* path = std::getenv("ULVO_MERGE_SWEEP_TRACE");
    if (path == nullptr) return;
    file_.open(path);
    const bool info_only = std::getenv("ULVO_MERGE_SWEEP_TRACE_INFO") != nullptr;
    // The logger keeps the address of file_, so this object must stay where it is; that is why it
    // cannot be copied.
    ulvo_client_configure_logging(info_only ? ULVO_LOG_LEVEL_INFO : ULVO_LOG_LEVEL_DEBUG, write, &file_);
  }
  run_trace(const run_trace&) = delete;
  run_trace& operator=(const run_trace&) = delete;
  ~run_trace() { stop(); }

  // Takes file_ away from the logger but leaves it open, so that output can still write to it. The
  // destructor calls this again, before file_ is destroyed.
  void stop() {
    if (file_.is_open()) ulvo_client_configure_logging(ULVO_LOG_LEVEL_OFF, nullptr, nullptr);
  }
  void output(const std::vector<std::uint32_t>& order) {
    if (!file_.is_open()) return;
    file_ << "OUTPUT ORDER";
    for (const std::uint32_t datagram : order) file_ << ' ' << datagram;
    file_ << '\n';
  }

 private:
  static void write(void* context, std::int32_t, const char* line) { *static_cast<std::ofstream*>(context) << line; }

  std::ofstream file_;
};

std::uint64_t dropped_by(ulvo_handle* member) {
  ulvo_connection_statistics connection{};
  ulvo_network_statistics network{};
  ulvo_error_correction_statistics correction{};
  ulvo_query_statistics(member, &connection, &network, &correction);
  return network.dropped;
}

// A member's statistics are those of its last closed window, which a busy machine closes late: its count of what its
// path lost may not yet hold the last losses. So each is read again until it does, or for a while.
void take_members_counts(ulvo_handle** members, std::vector<member_figures>& figures) {
  const clock::time_point deadline = clock::now() + members_last_report;
  for (;;) {
    bool all_match = true;
    // Reads all members again in each round, even after a mismatch, because the counts must agree
    // in one and the same round. lost_on_path has to be filled in beforehand.
    for (std::size_t index = 0; index < figures.size(); ++index) {
      figures[index].dropped = dropped_by(members[index]);
      all_match = all_match && figures[index].dropped == figures[index].lost_on_path;
    }
    // At the deadline the last counts stay as they are, and the difference shows in
    // members_match_their_paths.
    if (all_match || clock::now() >= deadline) return;
    std::this_thread::sleep_for(statistics_interval);
  }
}

}  // namespace

// Without kinds, the members are all of the one kind in plan.members; otherwise kinds needs an
// entry for each path.
member_kind kind_of(const run_plan& plan, std::size_t member) {
  return plan.kinds.empty() ? plan.members : plan.kinds[member];
}

bool run_result::members_match_their_paths() const {
  return std::ranges::all_of(members, [](const member_figures& each) { return each.dropped == each.lost_on_path; });
}

// Missing datagrams are a failure only inside the envelope, the other faults in any plan. The
// members' own counts are not looked at here: a caller that cares asks members_match_their_paths
// too.
bool run_result::failed(const run_plan& plan) const {
  return !trouble.empty() || !output.doubled.empty() || output.foreign > 0 || !output.out_of_order.empty() ||
         (plan.inside_envelope && !output.missing.empty());
}

run_result run_merging(const run_plan& plan) {
  run_result result;
  const std::size_t member_count = plan.paths.size();
  const byte_vector stream = plan.content ? *plan.content : make_stream(plan.shape);
  output_check check(stream, plan.count, plan.rtp ? rtp_header_size : 0);
  // Made before the group, so that the log takes in the group's creation.
  run_trace trace;

  ulvo_group_handle* group = nullptr;
  ulvo_handle** members = nullptr;
  // Twice the bitrate has to fit a signed 32-bit number, so the shape's bitrate may be at most
  // 1,073,741,823 bit/s.
  if (ulvo_init_failover_group(&group, static_cast<std::int32_t>(member_count), &members, plan.latency_ms, nullptr,
                               static_cast<std::int32_t>(2 * plan.shape.bitrate), plan.mode) != ULVO_OK) {
    result.trouble = "no group";
    return result;
  }
  for (std::size_t index = 0; index < member_count; ++index) ulvo_configure_id(members[index], "test", "");
  std::vector<std::vector<delivery>> deliveries;
  {
    // Taken before the feeds are made, so connecting and start_after use up part of the time
    // allowed below.
    const clock::time_point start = clock::now();
    member_feeds feeds(plan, stream, members);
    result.trouble = feeds.trouble;
    // 3000 datagrams at 300 a second with a latency of 500 ms allow 10 + 0.5 + 30 = 40.5 s.
    const auto deadline = start +
                          std::chrono::milliseconds(plan.count * 1000 / datagrams_per_second(plan.shape.bitrate) +
                                                    static_cast<std::uint64_t>(plan.latency_ms)) +
                          slack;
    // Halfway from the end of the checked range to the end of the stream: 900 of 1000 gives 950.
    // Reading past check_to keeps its last datagrams from seeming lost when they are merely still
    // to come. check_to must not exceed count, or the unsigned difference wraps.
    const std::uint64_t enough = plan.check_to + (plan.count - plan.check_to) / 2;
    std::vector<char> block(read_block_size);
    // Differs from the -1 of a member standing by, so that the first statistics make a line in the
    // timeline.
    std::vector<std::int32_t> lags(member_count, -2);
    auto next_statistics = start;
    while (result.trouble.empty() && !(feeds.finished() && check.reached() >= enough) && clock::now() < deadline) {
      std::int32_t count = 0;
      std::uint8_t end = 0;
      std::uint8_t discontinuity = 0;
      std::int32_t index = 0;
      // As long as reads bring data, the loop goes straight on to the next one; statistics and the
      // sleep wait for a read that brings none.
      if (ulvo_read(group, block.data(), static_cast<std::int32_t>(block.size()), &count, &end, &discontinuity, 0,
                    &index) == ULVO_OK &&
          count > 0) {
        check.feed(byte_view(reinterpret_cast<const std::uint8_t*>(block.data()), static_cast<std::size_t>(count)));
        continue;
      }
      if (clock::now() >= next_statistics) {
        next_statistics += statistics_interval;
        std::vector<ulvo_member_statistics> entries(member_count);
        // The lambda counts along with the entries to compare each with its last known lag, and
        // any_of stops at the first difference. All lags are therefore stored afresh in the loop
        // below, and a line is added only when one has changed.
        if (ulvo_query_group_statistics(group, entries.data(), static_cast<std::int32_t>(member_count)) == ULVO_OK &&
            std::ranges::any_of(entries, [&, at = std::size_t{0}](
                                             const auto& entry) mutable { return entry.latency_ms != lags[at++]; }) &&
            result.timeline.size() < longest_timeline) {
          std::ostringstream line;
          line << seconds_since(start) << ", datagram " << check.reached() << ":";
          for (std::size_t at = 0; at < member_count; ++at) {
            lags[at] = entries[at].latency_ms;
            line << (at == 0 ? " " : ", ") << lags[at];
          }
          result.timeline.push_back(line.str());
        }
      }
      std::this_thread::sleep_for(1ms);
    }
    if (result.trouble.empty() && check.reached() < enough) {
      result.trouble = "the output stopped at datagram " + std::to_string(check.reached());
    }
    // Has to come before the losses are counted: until the source has stopped, its deliveries may
    // still change.
    deliveries = feeds.stop_and_tell();
    for (std::size_t index = 0; index < member_count; ++index) {
      result.members.push_back({.lost_on_path = feeds.losses_in_sight(index, deliveries[index])});
    }
    // Compares against the lost_on_path just filled in, and needs the members, so it stands before
    // the group is deleted.
    take_members_counts(members, result.members);
    ulvo_connection_statistics connection{};
    ulvo_network_statistics network{};
    ulvo_error_correction_statistics correction{};
    if (ulvo_query_statistics(group, &connection, &network, &correction) == ULVO_OK) {
      result.group_duplicates = network.duplicates;
      result.output_given_up = network.overflow;
    }
    ulvo_delete_failover_group(group);
  }
  // The log is switched off first, so that its lines do not mix with the output order in the same
  // file.
  trace.stop();
  trace.output(check.output_order());

  // A datagram must come out if at least one path that counts delivered it on time. Late on path 0
  // and lost on path 1, it may be missing; on time on path 2 as well, it may not.
  std::vector<bool> must_come(plan.count, false);
  for (std::size_t path = 0; path < member_count; ++path) {
    if (!plan.paths[path].counts) continue;
    for (std::uint64_t datagram = 0; datagram < plan.count; ++datagram) {
      if (deliveries[path][datagram] == delivery::on_time) must_come[datagram] = true;
    }
  }
  result.output = check.judge(must_come, plan.check_from, plan.check_to);
  return result;
}

// Whole-number divisions cut off rather than round: 2,500,000 bit/s reads as 2 Mbit/s, and a delay
// of 1500 us as 1 ms.
std::string describe(const run_plan& plan) {
  std::ostringstream text;
  text << plan.family << ", seed " << plan.seed << ": " << plan.paths.size()
       << (plan.kinds.empty() ? (plan.members == member_kind::rist ? " RIST" : " native") : " mixed")
       << (plan.rtp ? " RTP" : "") << (plan.in_pieces ? " in pieces" : "") << " members, mode " << plan.mode
       << ", latency " << plan.latency_ms << " ms, " << plan.shape.bitrate / 1'000'000 << " Mbit/s, "
       << static_cast<int>(plan.shape.null_share * 100) << " % null, "
       << static_cast<int>(plan.shape.filler_share * 100) << " % filler, " << (plan.loop ? "a loop of " : "")
       << plan.shape.length.count() << " ms of stream seed " << plan.shape.seed << ", " << plan.count
       << " datagrams from " << plan.start_after.count() << " ms after the members, checked " << plan.check_from << "-"
       << plan.check_to;
  for (std::size_t index = 0; index < plan.paths.size(); ++index) {
    const path_plan& path = plan.paths[index];
    text << "; path " << index << ": " << path.delay.count() / 1000 << " ms, jitter " << path.jitter.count() / 1000
         << " ms, drops " << path.drops.size();
    // Longer lists appear here as a count alone; the description of a result shows the part of
    // them around the first fault.
    if (path.drops.size() <= longest_drop_list) {
      text << " (" << datagram_ranges(std::vector<std::uint64_t>(path.drops.begin(), path.drops.end())) << ")";
    }
    for (const auto& [first, last] : path.silences) text << ", silent " << first << "-" << last;
    if (path.stall_for.count() > 0)
      text << ", stalls from " << path.stall_from << " for " << path.stall_for.count() << " ms";
    if (path.late_at_first.count() > 0) text << ", " << path.late_at_first.count() << " ms late at first";
    if (path.growth_ms_per_s != 0) {
      text << ", delay grows from " << path.growth_from << " by " << path.growth_ms_per_s << " ms/s by at most "
           << path.longest_growth.count() << " ms";
    }
    if (!path.counts) text << ", later than the group waits";
    if (!plan.kinds.empty()) text << (plan.kinds[index] == member_kind::rist ? ", RIST" : ", native");
    if (path.reorders) text << ", reordering";
    if (path.restart_at > 0) text << ", sender starts again at " << path.restart_at;
    if (path.strays_per_100 > 0) {
      text << ", " << path.strays_per_100 << " strays in 100 and a flood a second from "
           << (path.strays_from_sender ? "the sender's port" : "another port");
    }
  }
  return text.str();
}

std::string describe(const run_plan& plan, const run_result& result) {
  std::ostringstream text;
  text << describe(plan) << "\n  " << (result.trouble.empty() ? "" : result.trouble + "; ") << describe(result.output);
  // Where a path's drops are too many to list, those around the first fault.
  std::vector<std::uint64_t> faults = result.output.missing;
  // Foreign output has no place in the stream, so it adds nothing to these positions.
  faults.insert(faults.end(), result.output.doubled.begin(), result.output.doubled.end());
  faults.insert(faults.end(), result.output.out_of_order.begin(), result.output.out_of_order.end());
  if (!faults.empty()) {
    const std::uint64_t first = *std::ranges::min_element(faults);
    for (std::size_t index = 0; index < plan.paths.size(); ++index) {
      const std::set<std::uint64_t>& drops = plan.paths[index].drops;
      if (drops.size() <= longest_drop_list) continue;
      // A first fault at 1000 takes in the drops from 850 to 1150, both included. For one at 100
      // the window starts at 0, as the unsigned 100 - 150 would wrap.
      const std::vector<std::uint64_t> nearby(
          drops.lower_bound(first > fault_surroundings ? first - fault_surroundings : 0),
          drops.upper_bound(first + fault_surroundings));
      text << "\n  path " << index << " drops around " << first << ": " << datagram_ranges(nearby);
    }
  }
  text << "\n  the group dropped " << result.group_duplicates << " copies";
  if (result.output_given_up > 0) text << ", and its full output gave up " << result.output_given_up << " unread";
  text << "; members' own drops:";
  for (const member_figures& member : result.members) text << " " << member.dropped << " of " << member.lost_on_path;
  text << "\n  lags (ms, -1 standing by):";
  for (const std::string& line : result.timeline) text << "\n    " << line;
  return text.str();
}

}  // namespace ulvo::testing
