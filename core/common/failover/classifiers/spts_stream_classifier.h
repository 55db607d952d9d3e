// Marks a transport stream by the last PCR of its first program and the bytes since that PCR. After a loss the
// byte count is unknown, so datagrams stay unmarked until the next PCR. A PCR that came before moves the count only
// where the stream goes on from it, as in a loop, not where the member handed over again the datagram that carried it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "failover/classifiers/continuity_follower.h"
#include "failover/classifiers/packet_classifier.h"
#include "failover/classifiers/pcr_run_rates.h"
#include "failover/classifiers/recent_pcrs.h"
#include "foundation/code_layout.h"
#include "ts/packet/ts_cc_tracker.h"
#include "ts/psi/pat_section.h"
#include "ts/psi/pmt_section.h"

namespace ulvo {

class spts_stream_classifier final : public packet_classifier {
 public:
  // Hands every whole packet of each datagram that it reads to `follower`, where there is one, which the caller
  // begins and finishes around each datagram: the datagram's packets are then gone through once for both.
  explicit spts_stream_classifier(std::string component_id, continuity_follower* follower = nullptr)
      : packet_classifier(std::move(component_id)), follower_(follower) {}

  classification_method classifier_type() const override { return classification_method::ts_content; }
  bool read_buffer(saved_buffer& record) override;
  void restart_detection() override;

  // The arrival order of a datagram that the one read last showed to be handed over again, 0 where it showed none: the
  // earlier one carried a PCR that the stream carried before, and another datagram followed it than followed that PCR
  // then. Its counters may go on from the datagram before it all the same, as a PCR in an adaptation field alone does,
  // and its bytes may be those of a datagram that comes in its place a round of the content on.
  std::uint64_t handed_over_again() const { return handed_over_again_; }

 private:
  // Of a datagram that is not whole packets, or has no decoded bytes. False.
  ULVO_RARELY_RUN bool refuse(const saved_buffer& record);
  ULVO_RARELY_RUN bool reject(std::string_view reason);
  // After a loss that the member reports.
  ULVO_RARELY_RUN void note_discontinuity();
  void read_packet(const std::uint8_t* packet, std::uint16_t pid, std::int64_t now);
  bool check_continuity(const std::uint8_t* packet, std::uint16_t pid);
  // The first error since the last PCR; false.
  ULVO_RARELY_RUN bool note_continuity_error(const std::uint8_t* packet);
  bool take_pcr(const std::uint8_t* packet, std::int64_t now);
  // Once a datagram in which a PCR was taken is read, with the marks as they were before it.
  void note_pcr_taken(const saved_buffer& record, const std::optional<std::uint64_t>& pcr_before,
                      std::uint64_t bytes_before, bool error_before);
  // Of the datagram after one that took a PCR: notes it for that PCR, or tells from it whether the stream went on
  // from a PCR that came again.
  ULVO_RARELY_RUN void follow_pcr_taken(byte_view packets);
  bool keeps_pcr_lock(std::int64_t now);
  ULVO_RARELY_RUN void log_kept_pcr_lock() const;
  ULVO_RARELY_RUN void log_continuity_error() const;
  // No PCR came for too long: detection starts again. False.
  ULVO_RARELY_RUN bool lose_pcr_lock();
  bool completes_table(ts_section& table, std::string_view name, const std::uint8_t* packet);
  void take_pat();
  // Read only while no PCRs come.
  ULVO_RARELY_RUN void take_pmt();
  void reset_detection();
  // Hands the follower the packets from `first` on, which the classifier does not read.
  ULVO_RARELY_RUN void follow_from(ts_packet_range<const std::uint8_t> packets, std::size_t first) const;

  continuity_follower* const follower_;
  pat_section pat_;
  pmt_section pmt_{/*keep_raw=*/false};
  std::optional<std::uint16_t> pmt_pid_;
  std::optional<std::uint16_t> pcr_pid_;
  std::uint16_t sound_pid_ = ts_null_pid;  // The program's first sound, as the tables list it.

  ts_cc_tracker continuity_;
  bool continuity_error_ = false;  // Since the last PCR.

  std::optional<std::uint64_t> pcr_27mhz_;
  std::uint64_t bytes_since_pcr_ = 0;
  std::int64_t last_pcr_ms_ = 0;  // Moved on by the member's pauses, which do not count.
  std::int64_t last_datagram_ms_ = 0;
  bool pcr_taken_ = false;  // In the datagram being read.

  recent_pcrs pcrs_;
  pcr_run_rates rates_;
  // Where a datagram read took a PCR that the stream carried before: the marks as they were before it, and what
  // followed that PCR then. Where the next datagram that is not stuffing alone is another, or comes after another
  // number of datagrams of stuffing, the member handed over again one that it delivered before, and the stream goes on
  // from where it was; in a loop the same ones follow. Until one tells, the stuffing between counts on from the PCR, as
  // in a loop, and its bytes count for the copy too.
  struct pcr_again {
    std::uint64_t pcr_27mhz = 0;
    std::uint64_t bytes_since_pcr = 0;
    bool continuity_error = false;
    recent_pcrs::what_followed next;
    std::uint32_t placeless = 0;  // Since the datagram that carried it.
    std::uint64_t order = 0;      // Of the datagram that carried it.
  };
  std::optional<pcr_again> pcr_again_;
  std::uint64_t handed_over_again_ = 0;
};

}  // namespace ulvo
