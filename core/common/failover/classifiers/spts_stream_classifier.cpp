#include "failover/classifiers/spts_stream_classifier.h"

#include <algorithm>
#include <array>

#include "failover/packets/arrival_log.h"
#include "failover/packets/datagrams.h"
#include "foundation/code_layout.h"
#include "foundation/log/log.h"
#include "ts/packet/pcr.h"

namespace ulvo {
namespace {

constexpr std::int64_t pcr_lock_timeout_ms = 400;
// A longer pause between datagrams is the member's, not the stream's: a member that stalls hands over all it held at
// once afterwards, PCRs and all, so the pause tells nothing of whether the stream still has PCRs on that PID.
constexpr std::int64_t member_pause_ms = 100;
constexpr std::string_view reading = "spts_stream_classifier::read_buffer - ";

// The stream types of sound that the tables name by their type alone: MPEG-1 and MPEG-2 audio, AAC in ADTS and in
// LATM, and AC-3 and E-AC-3 as ATSC lists them. Sound in private data says so only in its descriptors, which are not
// read, as neither are subtitles and teletext, whose pages may come round byte for byte.
bool names_sound(int stream_type) {
  constexpr std::array<int, 6> sound_types{0x03, 0x04, 0x0F, 0x11, 0x81, 0x87};
  return std::ranges::find(sound_types, stream_type) != sound_types.end();
}

}  // namespace

// Inline in the loop over a datagram's packets, with what that loop has read of each.
[[gnu::always_inline]] inline void spts_stream_classifier::read_packet(const std::uint8_t* packet, std::uint16_t pid,
                                                                       std::int64_t now) {
  bytes_since_pcr_ += ts_packet_size;
  if (!check_continuity(packet, pid)) return;
  // Most packets of the PCR's PID carry no adaptation field, and with it no PCR.
  if (pid == pcr_pid_ && ts_has_adaptation_field(packet) && take_pcr(packet, now)) return;
  if (keeps_pcr_lock(now)) [[likely]]
    return;

  if (pid == ts_pat_pid) {
    if (completes_table(pat_, "PAT", packet)) take_pat();
  } else if (pid == pmt_pid_ && completes_table(pmt_, "PMT", packet)) {
    take_pmt();
  }
}

// False only for the first error since the last PCR.
[[gnu::always_inline]] inline bool spts_stream_classifier::check_continuity(const std::uint8_t* packet,
                                                                            std::uint16_t pid) {
  return continuity_.track_packet_of(packet, pid) || continuity_error_ || note_continuity_error(packet);
}

// Asked of nearly every packet, which mostly keeps the lock: the tables are read only while no PCRs come.
[[gnu::always_inline]] inline bool spts_stream_classifier::keeps_pcr_lock(std::int64_t now) {
  if (!pcr_27mhz_) return false;
  if (now - last_pcr_ms_ >= pcr_lock_timeout_ms) return lose_pcr_lock();
  if (log_is_debug(log_module::failover)) log_kept_pcr_lock();
  return true;
}

// What is rare lies out of line, so that the loop over the packets and what surrounds it take few lines of code.
ULVO_HOT bool spts_stream_classifier::read_buffer(saved_buffer& record) {
  handed_over_again_ = 0;
  if (!record.raw_data) return refuse(record);
  const byte_view packets = without_rtp_header(record.raw_data.bytes());
  const auto each = ts_packets(packets);
  if (packets.size() % ts_packet_size != 0) return refuse(record);
  if (record.raw_data.flag_a()) note_discontinuity();

  if (pcr_again_ || pcrs_.awaits_next()) follow_pcr_taken(packets);

  const std::int64_t now = now_ms();
  if (last_datagram_ms_ != 0 && now - last_datagram_ms_ > member_pause_ms) last_pcr_ms_ += now - last_datagram_ms_;
  last_datagram_ms_ = now;
  const std::optional<std::uint64_t> pcr_before = pcr_27mhz_;
  const std::uint64_t bytes_before = bytes_since_pcr_;
  const bool error_before = continuity_error_;
  pcr_taken_ = false;
  for (std::size_t index = 0; index < each.size(); ++index) {
    const std::uint8_t* packet = each[index];
    if (!ts_has_sync_byte(packet)) [[unlikely]] {
      follow_from(each, index);
      return reject("buffer does not start with sync byte, stream marked as incompatible.");
    }
    const std::uint16_t pid = ts_get_pid(packet);
    if (follower_ != nullptr) follower_->take(packet, pid);
    read_packet(packet, pid, now);
  }

  if (pcr_taken_ && pcr_27mhz_) note_pcr_taken(record, pcr_before, bytes_before, error_before);
  if (pcr_pid_) record.clock_pid = *pcr_pid_;
  record.sound_pid = sound_pid_;
  record.rate_told = rates_.known_packed();
  if (continuity_error_) {
    if (log_is_debug(log_module::failover)) log_continuity_error();
  } else if (pcr_27mhz_) {
    record.marks[classifier_type()] = ts_content_mark(*pcr_27mhz_, bytes_since_pcr_);
  }
  return pcr_27mhz_.has_value();
}

void spts_stream_classifier::restart_detection() {
  ULVO_LOG_INFO(log_module::failover) << "spts_stream_classifier::restart_detection - id=" << component_id();
  packet_classifier::restart_detection();
  reset_detection();
  pcrs_.clear();
  rates_.forget();
}

// The datagram that carried a PCR marks itself by it either way: only what follows it may go on from elsewhere.
void spts_stream_classifier::note_pcr_taken(const saved_buffer& record, const std::optional<std::uint64_t>& pcr_before,
                                            std::uint64_t bytes_before, bool error_before) {
  // A PCR that lies ahead of the one before, as nearly every one does, came for the first time.
  constexpr std::uint64_t half_round = ts_clock_modulus * pcr_ticks_per_base / 2;
  const std::uint64_t step = pcr_before ? pcr27_diff(*pcr_27mhz_, *pcr_before) : 0;
  const bool ahead = step != 0 && step < half_round;
  const std::optional<recent_pcrs::what_followed> next =
      pcr_before && !ahead ? pcrs_.next_after(*pcr_27mhz_) : std::nullopt;
  if (!next) {
    pcrs_.note_taken(*pcr_27mhz_);
    return;
  }
  pcr_again_ = pcr_again{.pcr_27mhz = *pcr_before,
                         .bytes_since_pcr = bytes_before,
                         .continuity_error = error_before,
                         .next = *next,
                         .order = record.arrival_order};
  pcrs_.forget_next();
}

void spts_stream_classifier::follow_pcr_taken(byte_view packets) {
  if (std::ranges::all_of(ts_packets(packets),
                          [](const std::uint8_t* packet) { return ts_get_pid(packet) == ts_null_pid; })) {
    if (pcrs_.awaits_next()) pcrs_.note_placeless();
    if (pcr_again_) {
      ++pcr_again_->placeless;
      pcr_again_->bytes_since_pcr += packets.size();
    }
    return;
  }
  const std::uint64_t fingerprint = place_fingerprint(packets);
  if (pcrs_.awaits_next()) pcrs_.note_next(fingerprint);
  if (!pcr_again_) return;
  if (recent_pcrs::what_followed{.fingerprint = fingerprint, .placeless_before = pcr_again_->placeless} !=
      pcr_again_->next) {
    ULVO_LOG_DEBUG(log_module::failover)
        << reading << "a PCR that came again came with a datagram handed over again, marks go on from before it. id="
        << component_id();
    pcr_27mhz_ = pcr_again_->pcr_27mhz;
    bytes_since_pcr_ = pcr_again_->bytes_since_pcr;
    continuity_error_ = pcr_again_->continuity_error;
    handed_over_again_ = pcr_again_->order;
  }
  pcr_again_.reset();
}

void spts_stream_classifier::follow_from(ts_packet_range<const std::uint8_t> packets, std::size_t first) const {
  if (follower_ == nullptr) return;
  for (std::size_t index = first; index < packets.size(); ++index) follower_->take(packets[index]);
}

bool spts_stream_classifier::refuse(const saved_buffer& record) {
  if (!record.raw_data) {
    set_state(detection_state::incompatible);
    return false;
  }
  follow_from(ts_packets(without_rtp_header(record.raw_data.bytes())), 0);
  return reject("buffer is not multiple of TS_PACKET_SIZE, stream matked as incompatible.");
}

void spts_stream_classifier::note_discontinuity() {
  ULVO_LOG_DEBUG(log_module::failover) << reading << "discontinuity reported, can't rely on previous knowledge. id="
                                       << component_id();
  reset_detection();
}

void spts_stream_classifier::log_continuity_error() const {
  ULVO_LOG_DEBUG(log_module::failover) << reading
                                       << "detected cc error, returning unclassified buffer. id=" << component_id();
}

bool spts_stream_classifier::reject(std::string_view reason) {
  ULVO_LOG_DEBUG(log_module::failover) << reading << reason << " id=" << component_id();
  set_state(detection_state::incompatible);
  return false;
}

bool spts_stream_classifier::note_continuity_error(const std::uint8_t* packet) {
  ULVO_LOG_DEBUG(log_module::failover) << reading << "detected cc error. id=" << component_id();
  continuity_error_ = true;

  const std::uint16_t pid = ts_get_pid(packet);
  if (pid == pmt_pid_) {
    ULVO_LOG_DEBUG(log_module::failover) << reading << "detected cc error on PMT, section reset. id=" << component_id();
    pmt_.reset();
  } else if (pid == ts_pat_pid) {
    ULVO_LOG_DEBUG(log_module::failover) << reading << "detected cc error on PAT, section reset. id=" << component_id();
    pat_.reset();
  }
  return false;
}

// Of a packet of the PCR's PID.
bool spts_stream_classifier::take_pcr(const std::uint8_t* packet, std::int64_t now) {
  const std::optional<ts_pcr> pcr = ts_get_pcr(packet);
  if (!pcr) return false;
  const auto pcr_27mhz = static_cast<std::uint64_t>(pcr->ticks_27mhz());
  // The count since the PCR before holds every byte between the two, this packet's too, unless something was lost.
  std::optional<pcr_run_rates::run> since;
  if (pcr_27mhz_ && !continuity_error_)
    since = pcr_run_rates::run{.from_pcr_27mhz = *pcr_27mhz_, .bytes = bytes_since_pcr_};
  rates_.take(pcr_27mhz, since);
  pcr_27mhz_ = pcr_27mhz;
  pcr_taken_ = true;
  bytes_since_pcr_ = 0;
  last_pcr_ms_ = now;
  continuity_error_ = false;
  set_state(detection_state::detected);
  return true;
}

void spts_stream_classifier::log_kept_pcr_lock() const {
  ULVO_LOG_DEBUG(log_module::failover) << reading << "keeping detected pcr pid=" << *pcr_pid_
                                       << " id=" << component_id();
}

bool spts_stream_classifier::lose_pcr_lock() {
  ULVO_LOG_INFO(log_module::failover) << reading << "pcr on locked pid " << *pcr_pid_
                                      << " not observed for at least 400ms, detection restarted. id=" << component_id();
  pcr_pid_.reset();
  pcr_27mhz_.reset();
  rates_.forget();
  return false;
}

bool spts_stream_classifier::completes_table(ts_section& table, std::string_view name, const std::uint8_t* packet) {
  section_status status = table.put_packet(packet);
  if (status == section_status::overflow) {
    ULVO_LOG_WARNING(log_module::failover)
        << reading << name << " section reset mid parsing. Suspecting dropped packets. id=" << component_id();
    table.reset();
    status = table.put_packet(packet);
  }
  return status == section_status::table_complete;
}

void spts_stream_classifier::take_pat() {
  if (const std::optional<std::uint16_t> first_pmt_pid = pat_.get_pmt_pid(0)) {
    if (pmt_pid_ && pmt_pid_ != first_pmt_pid) {
      ULVO_LOG_INFO(log_module::failover)
          << reading << "stream change detected, marking stream change. id=" << component_id();
      reset_detection();
      rates_.forget();
    }
    pmt_pid_ = first_pmt_pid;
  } else {
    ULVO_LOG_INFO(log_module::failover) << reading << "empty PAT table detected. id=" << component_id();
  }
  pat_.reset();
}

// The PIDs are kept, so that the very next PCR brings the marks back.
void spts_stream_classifier::take_pmt() {
  if (pmt_.get_pcr_pid() != ts_pat_pid) pcr_pid_ = pmt_.get_pcr_pid();
  sound_pid_ = ts_null_pid;
  const auto sound =
      std::ranges::find_if(pmt_.streams(), [](const auto& entry) { return names_sound(entry.second.stream_type()); });
  if (sound != pmt_.streams().end()) sound_pid_ = sound->second.elementary_pid();
}

void spts_stream_classifier::reset_detection() {
  pmt_.reset();
  pat_.reset();
  continuity_.reset();
  continuity_error_ = false;
  pcr_27mhz_.reset();
  pcr_again_.reset();
  pcrs_.forget_next();
}

}  // namespace ulvo
