// Collects one PSI section from the packets of one PID and checks its stuffing and CRC. Used on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ts/psi/section_packets.h"

namespace ulvo {

enum class section_status {
  /// A good section. From a table: it parsed, and other sections of the table are still missing.
  complete = 0,
  needs_more_packets = 1,
  /// Nothing is being collected and the packet starts nothing.
  no_section_start = 2,
  /// No sync byte, an impossible section_length, or a section that starts outside the packet.
  bad_packet = 3,
  already_complete = 4,
  /// A seventh packet, a new start before the end, bad stuffing, or a section that does not parse.
  /// The caller resets and offers the packet once more.
  overflow = 5,
  crc_mismatch = 6,
  wrong_table = 7,
  /// Every section of the table is known. Each repetition of a section gives this again.
  table_complete = 8,
};

class ts_section {
 public:
  ts_section();
  virtual ~ts_section() = default;
  ts_section(const ts_section&) = delete;
  ts_section& operator=(const ts_section&) = delete;

  /// Forgets the section being collected.
  virtual void reset();

  virtual section_status put_packet(const std::uint8_t* packet);

  /// Copies of the packets that brought the section; empty until it is complete. Valid until the next
  /// put_packet or reset.
  virtual std::span<ts_packet> get_packets();

  bool has_data() const { return !input_.empty(); }
  bool is_complete() const { return has_data() && input_.size() >= expected_size_; }
  bool check_crc() const;
  bool check_stuffing() const;

  /// The bytes collected from table_id on, with the stuffing of a continuation packet.
  byte_view input_data() const { return input_; }

  /// Recomputes the CRC inside the stored packets after they were edited. Absent unless the section is complete.
  std::optional<std::uint32_t> rewrite_stored_crc();

 protected:
  /// The section without stuffing. Only while it is complete.
  byte_view complete_section() const { return input_data().first(expected_size_); }

  /// Null when there is none.
  std::uint8_t* first_packet() { return packets_.empty() ? nullptr : packets_.front().data(); }
  const std::uint8_t* first_packet() const { return packets_.empty() ? nullptr : packets_.front().data(); }

  /// Lets go of the section's bytes and keeps its packets.
  void drop_input() { input_.clear(); }

 private:
  section_status start_section(const std::uint8_t* packet);
  section_status continue_section(const std::uint8_t* packet);
  section_status take(const std::uint8_t* packet, byte_view section_bytes);

  section_packets packets_;
  std::vector<std::uint8_t> input_;
  std::size_t expected_size_ = 0;
};

}  // namespace ulvo
