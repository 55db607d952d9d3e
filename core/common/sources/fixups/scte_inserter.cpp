/*
 * Follows the PAT to the PMT of the first program and makes that PMT list an SCTE 35 stream,
 * unless it has one already. The stream's packets must pass through fix_pmt_in_buffer in order,
 * since a table may be spread over several buffers and is gathered across calls. Once a PMT has
 * settled the cue PID, add_scte can queue packets for it and take_packet hands them out. The PMT
 * and the cue PID each get a continuity count of their own, because packets are added to both.
 */
#include "sources/fixups/scte_inserter.h"

#include <algorithm>
#include <set>

#include "foundation/log/log.h"
#include "ts/psi/scte35.h"
#include "wire/byte_writer.h"
#include "wire/rtp_header.h"

namespace ulvo {
namespace {

// PIDs 0 to 31 are set aside for tables such as the PAT, so the search for a free one starts
// behind them.
constexpr std::uint16_t first_unreserved_pid = 32;

constexpr ts_packet null_packet = [] {
  ts_packet packet{};
  ts_write_null_packet(packet.data());
  return packet;
}();

// True only for the packet that completes the table. After an overflow the gathered bytes are
// dropped and the same packet is tried again, so that a section starting in it is not lost.
bool completes_table(psi_table& table, const std::uint8_t* packet) {
  section_status status = table.put_packet(packet);
  if (status == section_status::overflow) {
    table.reset();
    status = table.put_packet(packet);
  }
  return status == section_status::table_complete;
}

// A single packet is overwritten in place. The longer buffer has room for the whole replacement on
// top of the old content: 7 packets with one replaced by 2 reserve 1316 + 376 = 1692 bytes and use
// 1504.
void replace_packet(buffer_ptr& buffer, std::size_t position, std::span<const ts_packet> replacement) {
  if (replacement.size() == 1) {
    std::ranges::copy(replacement.front(), buffer.data() + position);
    return;
  }
  buffer_ptr grown = make_buffer(buffer.offset() + buffer.size() + replacement.size_bytes());
  memcpy_buffer_into(grown, buffer);
  byte_writer out(grown.room());
  out.bytes(buffer.bytes().first(position));
  for (const ts_packet& packet : replacement) out.bytes(packet);
  out.bytes(buffer.bytes().subspan(position + ts_packet_size));
  grown.set_size(out.position());
  grown.set_flag_a(buffer.flag_a());
  grown.set_flag_b(buffer.flag_b());
  buffer = std::move(grown);
}

}  // namespace

scte_inserter::scte_inserter(std::string source_id, std::atomic<data_error>& error)
    : source_id_(std::move(source_id)), error_(error) {}

void scte_inserter::fix_pmt_in_buffer(buffer_ptr& packets) {
  std::size_t position = rtp_ts_payload_offset(packets.bytes());
  // The size and the data pointer are read anew in each round, because a replacement can put
  // another buffer in place. A tail shorter than one packet is left as it is.
  for (; position + ts_packet_size <= packets.size(); position += ts_packet_size) {
    std::uint8_t* packet = packets.data() + position;
    // A packet without payload carries no part of a section and does not advance the continuity
    // counter, so it needs no change.
    if (!ts_has_sync_byte(packet) || !ts_has_payload(packet)) continue;

    // Until a PAT has been read, pmt_pid_ is empty and equals no PID. A scte_pid_ of 0 cannot
    // match either, since PID 0 is taken by the PAT branch.
    const std::uint16_t pid = ts_get_pid(packet);
    if (pid == ts_pat_pid) {
      if (!follow_pat(packet)) return;
    } else if (pid == pmt_pid_) {
      const std::span<const ts_packet> replacement = follow_pmt(packet);
      if (replacement.empty()) continue;
      replace_packet(packets, position, replacement);
      // Together with the loop's own step this passes everything just written: for 2 packets, 188
      // here and 188 there. Otherwise the rebuilt PMT would be parsed as input.
      position += replacement.size_bytes() - ts_packet_size;
    } else if (pid == scte_pid_) {
      stamp_inserted_cc(packet, ts_get_cc(packet));
    }
  }
}

// The PID is read once, so the check and the packet use the same value even if the delivering
// thread changes it meanwhile. The counter given here does not last; take_packet writes the final
// one.
bool scte_inserter::add_scte(std::string_view base64_section) {
  const std::uint16_t pid = scte_pid_;
  ts_packet packet{};
  std::uint8_t cc = 0;
  return pid != 0 && ts_make_section_packet_from_base64(base64_section, pid, packet.data(), cc) && queue_.push(packet);
}

std::optional<ts_packet> scte_inserter::take_packet() {
  ts_packet packet;
  if (!queue_.pop(packet)) return std::nullopt;
  // Numbered on leaving the queue, not on entering it, because cue packets of the stream itself
  // may have used up numbers in between.
  stamp_inserted_cc(packet.data(), 0);
  return packet;
}

// False only for a complete PAT without a program, which ends the work on this buffer. A PAT that
// is still incomplete leaves the earlier PMT PID in force.
bool scte_inserter::follow_pat(const std::uint8_t* packet) {
  if (!completes_table(pat_, packet)) return true;
  const std::optional<std::uint16_t> first_program = pat_.get_pmt_pid(0);
  if (!first_program) {
    ULVO_LOG_ERROR(log_module::general) << "data_source::fix_pmt() " << source_id_ << " PAT TABLE EMPTY ";
    return false;
  }
  pmt_pid_ = first_program;
  return true;
}

std::span<const ts_packet> scte_inserter::follow_pmt(const std::uint8_t* packet) {
  // A null packet takes the place of each unfinished part, so the stream keeps its packet count
  // and no receiver sees half of the old PMT.
  if (!completes_table(pmt_, packet)) return {&null_packet, 1};
  if (!pmt_cc_) pmt_cc_ = ts_get_cc(packet);

  // The earlier packets of the section were blanked, so one that stays as it is must go out whole here.
  if (adopt_listed_pid() || !rebuild_pmt()) return pmt_.ts_section::get_packets();

  const std::span<ts_packet> rebuilt = pmt_.get_packets();
  // The count runs on from one PMT to the next, whatever number the incoming packets carry. Three
  // packets from 14 on get 14, 15 and 0.
  for (ts_packet& each : rebuilt) {
    ts_set_cc(each.data(), *pmt_cc_);
    pmt_cc_ = ts_next_cc(*pmt_cc_);
  }
  return rebuilt;
}

// Runs before rebuild_pmt, so a program that lists a cue stream does not get a second one. The
// listed PID also replaces one chosen earlier.
bool scte_inserter::adopt_listed_pid() {
  for (const auto& [pid, stream] : pmt_.streams()) {
    if (stream.stream_type() != stream_type_scte35) continue;
    scte_pid_ = pid;
    return true;
  }
  return false;
}

// With the PMT on 32 and a stream that carries the PCR on 33, the choice is 34. It is kept for
// later PMTs, as rebuild_pmt searches only while the PID is 0.
bool scte_inserter::choose_free_pid() {
  for (std::uint16_t pid = first_unreserved_pid; pid < ts_null_pid; ++pid) {
    if (pid == pmt_pid_ || pid == pmt_.get_pcr_pid() || pmt_.streams().contains(pid)) continue;
    scte_pid_ = pid;
    return true;
  }
  ULVO_LOG_ERROR(log_module::general) << "data_source::fix_pmt() " << source_id_ << " NO EMPTY PID ";
  return false;
}

bool scte_inserter::rebuild_pmt() {
  if (scte_pid_ == 0 && !choose_free_pid()) return false;
  if (!pmt_.add_pid_mapping(scte_pid_, stream_type_scte35)) {
    ULVO_LOG_ERROR(log_module::general) << "data_source::fix_pmt() " << source_id_ << " ADD PID FAIL " << scte_pid_;
    return false;
  }

  // Collected after the mapping was added, so that the set covers what streams() lists by then.
  std::set<std::uint16_t> listed;
  for (const auto& [pid, stream] : pmt_.streams()) listed.insert(pid);
  if (pmt_.prepare_custom_packets_from_set(listed, {.output_pid = pmt_pid_}) != rebuild_status::built) {
    ULVO_LOG_ERROR(log_module::general) << "data_source::fix_pmt() " << source_id_ << " failed to inject PMT ";
    error_ = data_error::muxing_error;
    return false;
  }
  // Only the error that this class sets is cleared; another one reported by the source stays.
  if (error_ == data_error::muxing_error) error_ = data_error::none;
  return true;
}

// first_cc counts for the first packet on the PID alone. If the stream's cue has 7, an inserted
// one gets 8, and the stream's next, arriving as 8, leaves as 9.
void scte_inserter::stamp_inserted_cc(std::uint8_t* packet, std::uint8_t first_cc) {
  const std::uint8_t cc = scte_cc_.value_or(first_cc);
  ts_set_cc(packet, cc);
  scte_cc_ = ts_next_cc(cc);
}

}  // namespace ulvo
