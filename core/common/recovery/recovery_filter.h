// Holds a stream's packets while the gaps between them are filled by retransmission or FEC, releases them in
// order, and gives a gap up when the latency has run out. A subclass supplies the packet format.
//
// One thread at a time. "Stream time" and packet stamps are 31 bits of the sender's 90 kHz clock, "now" is
// now_90khz(), and latencies are 90 kHz ticks unless named in milliseconds.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/buffer/buffer_ptr.h"
#include "recovery/arq/null_stuffer.h"
#include "recovery/arq/recovery_state.h"
#include "recovery/arq/request_format.h"
#include "recovery/arq/request_planner.h"
#include "recovery/arq/request_sender.h"
#include "recovery/arq/retransmission_meter.h"

namespace ulvo {

class receiver_fec;

struct recovery_output {
  buffer_ptr packet;   // empty when none is due
  uint32_t nulls = 0;  // null datagrams to deliver first
};

struct recovery_report {
  recovery_statistics recovery;
  fec_statistics fec;
  uint64_t odd_fixes = 0;  // packets renumbered because the top bit of their sequence number was wrong
};

class recovery_filter : protected request_format {
 public:
  ~recovery_filter() override;

  // Takes a packet that holds a whole header. False hands it back, for the caller to deliver out of order.
  // If the packet answers a request, `round_trip` receives the ticks since that was first taken up; else 0.
  bool put(const buffer_ptr& packet, uint32_t stream_time, int64_t now, int64_t* round_trip = nullptr);
  // The same, but a packet that is kept is taken over rather than shared, and `packet` is then left empty.
  // It is untouched when false is returned.
  bool put(buffer_ptr&& packet, uint32_t stream_time, int64_t now, int64_t* round_trip = nullptr);
  // Shows FEC a data packet on arrival, while the reorder filter may still be holding it.
  void on_reordered_packet(const buffer_ptr& packet);
  // The same for a packet that the reorder filter holds. Its stamp may be given to a later packet that comes
  // without one.
  void on_held_packet(const buffer_ptr& packet);
  // Flag A marks the first packet and any that follows a gap, flag B the first alone.
  recovery_output get(uint32_t stream_time, int64_t now);
  // Call after every round of puts and gets, and often while nothing arrives.
  void request_retransmissions(uint32_t stream_time, int64_t now);

  // The stream continues at this sequence number.
  void set_expected_put(uint32_t sequence);
  // The sender's last sequence number: asks for a lost tail, which no later packet would reveal.
  void set_expected_last(uint32_t sequence);
  uint32_t last_good_sequence() const { return planner_.last_good_sequence(); }
  // Gets release packets before their time until this is over. Meanwhile a download drops what is put.
  bool is_overflowing() const { return state_.store.is_overflowing(); }
  // The next packet starts a new stream.
  void reset();

  // A latency of 0 leaves the latency as it is.
  void change_qos(uint32_t packet_rate, uint32_t latency_ms, bool adaptive);
  void set_retransmission_interval(uint32_t interval_ms, uint32_t delay_ms);
  void set_skip_fec_wait(bool skip) { state_.settings.skip_fec_wait = skip; }
  uint32_t update_jitter(uint32_t ticks) { return state_.latency.update_jitter(ticks); }
  void set_latency(uint32_t ticks) { state_.latency.set_current(ticks); }
  uint32_t current_latency() const { return state_.latency.current(); }
  // How long after its stamp a packet should be played.
  uint32_t output_latency() const { return state_.latency.output(); }
  // In milliseconds, lowered to the least time that an outstanding request has left.
  uint32_t max_latency() const { return sender_.latency_margin_ms(); }

  // Also ends the interval over which rates are measured, and lets an adaptive latency sink.
  recovery_report get_stats();
  void reset_statistics();
  void reset_peak() { state_.statistics.burst_loss = 0; }

 protected:
  enum class packet_kind {
    data,              // as first sent
    other_fresh,       // likewise, but no live data packet
    placeholder,       // likewise; overwriting it is no loss
    retransmitted,     // an answer to a request
    late_progressive,  // such an answer that never enters the store
    parity,
    rebuilt,  // by FEC
  };

  // The handler is not owned and may be null; it is not called during destruction.
  recovery_filter(recovery_filter_handler* handler, const recovery_settings& settings,
                  std::unique_ptr<const sequencer_interface> numbering);

  virtual packet_kind classify(byte_view packet) const = 0;
  virtual uint32_t packet_stamp(byte_view packet) const = 0;
  virtual void renumber_packet(byte_span packet, uint32_t sequence) const = 0;
  // Prepares a packet for release.
  virtual void restore_packet(byte_span /*packet*/, uint32_t /*sequence*/) {}
  // Repeats a request almost at once when there is time for only a few attempts.
  int64_t schedule_next_request(const request_entry& entry, int64_t now, int32_t time_left_ms,
                                int64_t default_next) override;

  void halve_credit() { state_.credit.halve(); }
  const recovery_state& state() const { return state_; }
  receiver_fec* fec() { return fec_.get(); }  // null without FEC

 private:
  struct arrival {
    const buffer_ptr& packet;
    buffer_ptr* owned;  // the same packet, when the store may take it over; else null
    packet_kind kind;
    uint32_t sequence;
    uint32_t stamp;
  };
  struct front_packet {
    stamped_sequence id;
    int32_t gap;  // missing packets in front of it; negative when its turn is over
    int32_t age;
  };

  bool accept(const buffer_ptr& packet, buffer_ptr* owned, uint32_t stream_time, int64_t now, int64_t* round_trip);
  bool admit(arrival& incoming);
  bool repairs_passed_gap(uint32_t sequence) const;
  bool fix_odd_packet(arrival& incoming);
  bool admit_behind(const arrival& incoming);
  bool resumes_after_outage(const arrival& incoming) const;
  struct return_candidate {
    buffer_ptr packet;
    packet_kind kind;
    uint32_t sequence;
    uint32_t stamp;

    arrival arrival_of() const {
      return {.packet = packet, .owned = nullptr, .kind = kind, .sequence = sequence, .stamp = stamp};
    }
  };
  // The first of two packets that agree on a return from an outage, when this one is the second.
  std::optional<return_candidate> confirmed_return(const arrival& incoming);
  void drop_late_duplicate(const arrival& incoming);
  void remember_resent_fill(const arrival& incoming);
  // A packet as first sent that comes after the resend of it that filled its gap: the path held it back, and lost
  // nothing.
  void note_if_came_after_resend(const arrival& incoming);
  void start_over_at(uint32_t sequence);
  void start_over_after_loss(const arrival& incoming, uint32_t lost);
  // True for the first packet released after the store started over.
  bool release_after_start_over(const front_packet& front);
  bool store(const arrival& incoming);
  // Most packets have no request to remove.
  std::optional<request_entry> remove_request(uint32_t sequence) {
    return state_.requests.empty() ? std::nullopt : remove_listed_request(sequence);
  }
  std::optional<request_entry> remove_listed_request(uint32_t sequence);
  void count_lost(uint32_t packets, const char* operation);

  front_packet inspect_front(uint32_t stream_time) const;
  bool is_forced(const front_packet& front) const;
  bool is_due(const front_packet& front) const;
  // Older than the maximum latency: nothing is gained by holding it.
  bool is_past_maximum(const front_packet& front) const;
  recovery_output hold_back(const front_packet& front, uint32_t stream_time, int64_t now);
  void drop_very_late(const front_packet& front);
  recovery_output release(const front_packet& front);
  uint32_t give_up_gap(const front_packet& front);

  void feed_fec(const buffer_ptr& packet);
  bool repair_gap(uint32_t stream_time, int64_t now);
  void request_what_fec_abandoned();

  uint32_t sequence_of(const buffer_ptr& packet) const;

  recovery_state state_;
  request_planner planner_{state_};
  request_sender sender_{state_, *this};
  null_stuffer stuffer_{*state_.numbering};
  retransmission_meter retransmissions_;
  std::unique_ptr<receiver_fec> fec_;
  std::vector<buffer_ptr> repaired_;  // what the last repair gave back; empty between repairs
  uint64_t fec_recovered_ = 0;
  uint64_t odd_fixes_ = 0;
  bool ever_put_ = false;
  bool first_put_ = true;
  bool first_get_ = true;
  bool restarted_ = false;
  bool started_over_ = false;           // after a loss; until what follows from that is done with
  bool follows_loss_ = false;           // the next packet released follows the packets skipped
  std::optional<uint32_t> held_stamp_;  // the newest of the packets that the reorder filter has held
  // The stamp of the packet with which the stream came back from a long outage, until all sent before it has gone.
  std::optional<uint32_t> returned_at_;
  std::optional<return_candidate> return_candidate_;  // the last packet that seemed to come back from an outage
  // Enough for the resends that come within the few milliseconds that a path holds a packet back.
  static constexpr size_t remembered_resent_fills = 64;
  // The last gaps that resends filled, by number and stamp; each leaves when the packet as first sent comes after all.
  std::array<std::optional<stamped_sequence>, remembered_resent_fills> resent_fills_;
  size_t next_resent_fill_ = 0;
};

}  // namespace ulvo
